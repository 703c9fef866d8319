// Any bytes as the answer of every REST request the collector makes: reading must end in a
// result or an error, never a crash, a hang or a leak, and an error's text stays bounded. The
// first two bytes choose the HTTP status and the size of the pieces the body arrives in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "support/fake_http.h"
#include "vapi/client.h"
#include "vapi/tagging.h"

namespace {

// The longest error: the request's name, a vAPI error's or a page's text within its bound.
constexpr size_t kMaxErrorBytes = 80 * 1024;

template <class T>
void check(const vapi::Result<T>& result) {
  if (!result && result.error().size() > kMaxErrorBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr long kStatuses[] = {200, 200, 401, 500};
  long status = kStatuses[data[0] % 4];
  size_t piece = 1 + data[1] % 64;
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  auto http = std::make_unique<testsupport::FakeHttp>();
  http->answers.push_back({status, std::string(body), piece});
  http->repeat_last = true;
  vapi::Client client("https://vc.example", std::move(http));

  check(client.login("user", "pass"));
  check(vapi::list_categories(client));
  check(vapi::category_name(client, "urn:c"));
  check(vapi::list_tags_for_category(client, "urn:c"));
  check(vapi::tag_name(client, "urn:t"));
  check(vapi::tag_names(client, {"urn:t1", "urn:t2"}));
  size_t objects = 0;
  check(vapi::list_attached_objects_on_tags(
      client, {"t1", "t2"}, [&](size_t tag, std::string_view type, std::string_view id) {
        if (tag >= 2) std::abort();
        objects += type.size() + id.size();
      }));
  return static_cast<int>(objects) * 0;
}
