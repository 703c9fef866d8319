#pragma once

#include <span>
#include <string>
#include <vector>

#include "inventory/vanished.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vim/types.h"

namespace inventory {

// One RetrieveProperties request of the inventory: some properties of a list of objects.
struct PropertyRequest {
  std::string type;                   // the type of every object asked for
  std::vector<std::string> paths;     // the properties
  std::span<const vim::Mor> objects;  // one object spec each, in order
  // Of each value only the parts these name are decoded (vim::PropertyFilterSpec); none: all.
  std::vector<std::string> kept_paths = {};
};

// How often one request is sent again without the objects that vanished: once for those deleted
// before it was first sent, once more for those deleted while the search for them and the resend
// ran. Objects still vanishing after that are being deleted faster than a request is answered
// (a cluster or folder being torn down); each further try would cost two more requests and
// likely fail the same way, so the request's failure is reported instead.
inline constexpr int kMostResendsWithoutVanished = 2;

// The inventory's requests over one session. A request that names an object deleted since discovery
// is refused as a whole with ManagedObjectNotFound, which would cost every other object of the
// request its data; with read_present such a request goes again without the objects found
// gone, which are logged and kept in vanished() so that the caller leaves them out of what
// follows.
class PropertyReader {
 public:
  PropertyReader(vcenter::Session& session, const util::Context& ctx)
      : m_session(session), m_ctx(ctx) {}

  // Sends `request` once. Each answer object goes to `sink`; an object that lists a missing
  // property fails the request with that property's fault before it reaches the sink.
  vim::Result<void> read(const PropertyRequest& request, const vim::ObjectSink& sink);

  // read, sent again without the request's objects found gone (find_vanished) when the server
  // says one is, at most kMostResendsWithoutVanished times; nothing is sent again once part of
  // an answer went to the sink. No request when none of the objects is left.
  vim::Result<void> read_present(const PropertyRequest& request, const vim::ObjectSink& sink);

  // Every object read_present found gone so far.
  const MorSet& vanished() const { return m_vanished; }

  // After a request naming `refs` failed with `error`, having been sent again `resends` times
  // already: the objects of `refs` that are gone, found with one request (objects absent from
  // its answer are gone) and each logged on ctx.errlog. `error` itself when the request is not
  // to be sent again: past the bound, a failure that names no object of `refs`, a search that
  // fails or finds none gone. The QueryPerf requests use it too.
  vim::Result<MorSet> find_vanished(std::span<const vim::Mor> refs, const vim::Error& error,
                                    int resends);

 private:
  vcenter::Session& m_session;
  const util::Context& m_ctx;
  MorSet m_vanished;
};

}  // namespace inventory
