// The libcurl functions the program calls, each forwarding to libcurl opened on first use
// (lazy_library.h): the program is not linked against it, so its dozen dependencies (TLS, LDAP,
// SSH, ...) are loaded with the first request rather than at start. A function missing here
// fails the link. Without libcurl every request fails with an error instead of the program not
// starting at all.
//
// The definitions are hidden: the program exports its symbols, and libcurl's own calls to its
// public functions must never land here.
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

// The real function `name`, looked up once; nullptr without libcurl.
#define REAL(name) static auto* const real = curl().function<decltype(::name)>(#name)
#define HIDDEN extern "C" __attribute__((visibility("hidden")))

HIDDEN CURLcode curl_global_init(long flags) {
  REAL(curl_global_init);
  return real ? real(flags) : CURLE_FAILED_INIT;
}

HIDDEN CURL* curl_easy_init() {
  REAL(curl_easy_init);
  return real ? real() : nullptr;
}

HIDDEN void curl_easy_cleanup(CURL* handle) {
  REAL(curl_easy_cleanup);
  if (real) real(handle);
}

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

HIDDEN CURLcode curl_easy_perform(CURL* handle) {
  REAL(curl_easy_perform);
  return real ? real(handle) : CURLE_FAILED_INIT;
}

HIDDEN const char* curl_easy_strerror(CURLcode code) {
  REAL(curl_easy_strerror);
  return real ? real(code) : "libcurl could not be loaded";
}

HIDDEN void curl_free(void* pointer) {
  REAL(curl_free);
  if (real) real(pointer);
}

HIDDEN curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  REAL(curl_slist_append);
  return real ? real(list, text) : nullptr;
}

HIDDEN void curl_slist_free_all(curl_slist* list) {
  REAL(curl_slist_free_all);
  if (real) real(list);
}

HIDDEN CURLU* curl_url() {
  REAL(curl_url);
  return real ? real() : nullptr;
}

HIDDEN void curl_url_cleanup(CURLU* url) {
  REAL(curl_url_cleanup);
  if (real) real(url);
}

HIDDEN CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  REAL(curl_url_get);
  return real ? real(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

HIDDEN CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  REAL(curl_url_set);
  return real ? real(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}
