#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vim/types.h"

namespace vim {

// The vSphere Web Services requests the collector makes. An interface so that the layers above
// can be tested with hand-written fakes; SoapClient is the real one.
class Client {
 public:
  virtual ~Client() = default;

  virtual Result<ServiceContent> RetrieveServiceContent() = 0;
  virtual Result<void> Login(const Mor& sessionManager, std::string_view userName,
                             std::string_view password, std::string_view locale) = 0;
  virtual Result<void> Logout(const Mor& sessionManager) = 0;
  // Each object of the answer goes to `sink` as soon as it has been read.
  virtual Result<void> RetrieveProperties(const Mor& propertyCollector,
                                          const PropertyFilterSpec& spec,
                                          const ObjectSink& sink) = 0;
  virtual Result<Mor> CreateContainerView(const Mor& viewManager, const Mor& container,
                                          const std::vector<std::string>& type, bool recursive) = 0;
  // The settings whose key is `name` (a key ending in "." names those below it), as
  // OptionManager.QueryOptions gives them; a name the server does not know fails with the
  // fault InvalidName.
  virtual Result<std::vector<OptionValue>> QueryOptions(const Mor& optionManager,
                                                        std::string_view name) = 0;
  // Each entity result goes to `sink` as soon as it has been read. A failure part-way is still
  // a failure: callers must not act on what they received before it. Specs that would make a
  // request past `limits` go as several requests, one after another, in order. A request that
  // fails before any of its answer was read is sent again as `retry` says, when it is set.
  virtual Result<void> QueryPerf(const Mor& perfManager, const std::vector<PerfQuerySpec>& specs,
                                 const RequestLimits& limits, const PerfSink& sink,
                                 const PerfRetry& retry) = 0;
  // Closes the idle network connections (after a logout).
  virtual void CloseIdleConnections() = 0;
};

}  // namespace vim
