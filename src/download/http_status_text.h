#pragma once
#include <string>

namespace voxquill_lib::download {

// "404 Not Found": the code with its standard reason phrase (the server's own phrase is not
// trusted); a code without a standard phrase is written alone.
std::string http_status_text(long code);

}  // namespace voxquill_lib::download
