#include "bench/support/expat_empty.h"

#include <expat.h>

namespace bench {

bool parse_with_empty_handlers(std::string_view body, size_t chunk) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  XML_SetElementHandler(
      parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  bool ok = true;
  for (size_t at = 0; ok && at < body.size(); at += chunk) {
    std::string_view piece = body.substr(at, chunk);
    ok = XML_Parse(parser, piece.data(), static_cast<int>(piece.size()), XML_FALSE) ==
         XML_STATUS_OK;
  }
  ok = ok && XML_Parse(parser, "", 0, XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

}  // namespace bench
