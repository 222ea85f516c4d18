// The libcurl functions the program calls, each forwarding to libcurl opened on first use
// (lazy_library.h): the program is not linked against it, so its dozen dependencies (TLS, LDAP,
// SSH, ...) are loaded with the first request rather than at start. A function missing here
// fails the link. Without libcurl every request fails with an error instead of the program not
// starting at all.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/system/lazy_library.h"

namespace {

platform::system::LazyLibrary& curl() {
  static platform::system::LazyLibrary library("libcurl.so.4");
  return library;
}

}  // namespace

#define FORWARD(...) LAZY_LIBRARY_FORWARD(curl, __VA_ARGS__)
#define FORWARD_VOID(...) LAZY_LIBRARY_FORWARD_VOID(curl, __VA_ARGS__)
#define REAL(name) LAZY_LIBRARY_REAL(curl, name)
#define HIDDEN LAZY_LIBRARY_HIDDEN

FORWARD(CURLcode, curl_global_init, CURLE_FAILED_INIT, (long flags), (flags))
FORWARD(CURL*, curl_easy_init, nullptr, (), ())
FORWARD_VOID(curl_easy_cleanup, (CURL * handle), (handle))

// An option's one argument has the type its number's range gives it (curl.h's CURLOPTTYPE_*).
HIDDEN CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  REAL(curl_easy_setopt);
  if (!real) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real(handle, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = real(handle, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = real(handle, option, va_arg(arguments, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = real(handle, option, va_arg(arguments, curl_off_t));
  } else {
    code = real(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return code;
}

// Every piece of information is written through the one pointer given.
HIDDEN CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  REAL(curl_easy_getinfo);
  if (!real) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  CURLcode code = real(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

FORWARD(CURLcode, curl_easy_perform, CURLE_FAILED_INIT, (CURL * handle), (handle))
FORWARD(const char*, curl_easy_strerror, "libcurl could not be loaded", (CURLcode code), (code))
FORWARD_VOID(curl_free, (void* pointer), (pointer))
FORWARD(curl_slist*, curl_slist_append, nullptr, (curl_slist * list, const char* text), (list, text))
FORWARD_VOID(curl_slist_free_all, (curl_slist * list), (list))
FORWARD(CURLU*, curl_url, nullptr, (), ())
FORWARD_VOID(curl_url_cleanup, (CURLU * url), (url))
FORWARD(CURLUcode, curl_url_get, CURLUE_OUT_OF_MEMORY, (CURLU * url, CURLUPart part, char** text, unsigned int flags),
        (url, part, text, flags))
FORWARD(CURLUcode, curl_url_set, CURLUE_OUT_OF_MEMORY,
        (CURLU * url, CURLUPart part, const char* text, unsigned int flags), (url, part, text, flags))
