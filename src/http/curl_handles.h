#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

// Owners of the libcurl objects, so that every way out of a function releases them.
namespace http {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// A curl_slist of header lines.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(m_list); }

  // False when libcurl could not allocate; the list is then unchanged.
  bool append(const std::string& line) {
    curl_slist* next = curl_slist_append(m_list, line.c_str());
    if (next == nullptr) return false;
    m_list = next;
    return true;
  }
  curl_slist* get() const { return m_list; }

 private:
  curl_slist* m_list = nullptr;
};

}  // namespace http
