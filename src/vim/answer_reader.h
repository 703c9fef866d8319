#pragma once

#include <expat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "util/server_text.h"
#include "vim/answer_shape.h"
#include "vim/namespaces.h"
#include "vim/types.h"

namespace vim {

// An element as the answer handlers see it. The views last until the handler returns.
struct Element {
  std::string_view name;      // the local name
  std::string_view xsi_type;  // the local part of its xsi:type ("xsd:string" -> "string")
  std::string_view ref_type;  // its unqualified "type" attribute, as references carry it
  bool in_vim = false;        // in vim25's namespace

  // vim25's element `local`: that local name in vim25's namespace. An element of another
  // namespace, or of none, is not vim25's whatever its local name, and every handler passes
  // over it with its content as over any element it does not know.
  bool is(std::string_view local) const { return in_vim && name == local; }
};

// Receives the elements below the response element of one answer (<LoginResponse> and the
// like). `depth` is 1 for the response element's children.
class AnswerHandler {
 public:
  virtual ~AnswerHandler() = default;

  // Returning false stops the decoding; error() then says why.
  virtual bool start(int depth, const Element& element) = 0;
  virtual void text(std::string_view data) = 0;
  virtual bool end(int depth) = 0;
  // Called instead of start, text and end for each leaf asked for with deliver_leaves(), with
  // all its text.
  virtual bool leaf(std::string_view text) {
    (void)text;
    return true;
  }
  // Called once the whole answer has been read: false when something the caller relies on
  // is missing from it.
  virtual bool done() { return true; }

  const Error& error() const { return m_error; }
  // True when error() describes the answer (and gets the server's address added); false
  // when it came from elsewhere, e.g. a sink, and is passed on unchanged.
  bool error_is_about_answer() const { return m_about_answer; }

 protected:
  // From start(): the children of the element being started that carry this name and no
  // attributes, and turn out to hold text alone, go to leaf(). It spares the per-element work
  // of the reader for long lists of numbers. `name` must outlive the element.
  void deliver_leaves(std::string_view name) { m_leaves = name; }

  bool bad_answer(std::string text) {
    m_error = Error{std::move(text)};
    m_about_answer = true;
    return false;
  }
  bool pass_on(Error error) {
    m_error = std::move(error);
    m_about_answer = false;
    return false;
  }

 private:
  friend class AnswerReader;
  Error m_error;
  bool m_about_answer = true;
  std::string_view m_leaves;  // asked for by start(), taken by the reader
};

// What an exchange hands the answer to, piece by piece as it arrives.
class AnswerDecoder {
 public:
  virtual ~AnswerDecoder() = default;
  virtual void set_status(long status) = 0;
  // Feeds the next piece of the body. False once decoding has failed: the rest is not needed.
  virtual bool feed(std::string_view chunk) = 0;
  // True when decoding stopped early, on all the bytes fed so far; finish() then gives the
  // reason.
  virtual bool failed() = 0;
  // Ends the document and gives the outcome of the whole answer.
  virtual Result<void> finish() = 0;
};

// Decodes one SOAP answer as it arrives: checks the envelope, reads a fault, hands the
// response element's content to `handler`, and turns whatever went wrong into one Error.
class AnswerReader : public AnswerDecoder {
 public:
  // `url` appears in error texts; `response` is the local name of the expected response
  // element, e.g. "LoginResponse".
  AnswerReader(std::string_view url, std::string_view response, AnswerHandler& handler);
  ~AnswerReader();
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  void set_status(long status) override { m_status = status; }
  bool feed(std::string_view chunk) override;
  bool failed() override;
  Result<void> finish() override;

 private:
  enum class Zone { outside, envelope, body, response, fault, skipped };
  // An element of the SOAP frame (kFrame): the zone it stands in, its name (empty: the
  // expected response element) and namespace, and the zone inside it.
  struct FrameElement {
    Zone at;
    std::string_view name;
    std::string_view uri;
    Zone inside;
  };
  static const FrameElement kFrame[];

  static void on_start(void* self, const XML_Char* name, const XML_Char** attributes);
  static void on_end(void* self, const XML_Char* name);
  static void on_text(void* self, const XML_Char* data, int length);
  bool starts_leaf(const XML_Char* name, const XML_Char** attributes) const;
  void start(const XML_Char* name, const XML_Char** attributes);
  void enter_frame(const Element& element, std::string_view prefix);
  void replay_leaf();
  void end();
  XML_Error read_attributes(const XML_Char** attributes, Element& element);
  static std::string expanded_name(std::string_view uri, std::string_view local);
  // Stops on a breach of the namespace rules, with the text a namespace-aware expat gives.
  void refuse(XML_Error error);
  void stop(std::string text);
  void stop_too_long(std::string_view what);
  void give_up(const char* reason) noexcept;
  template <typename Work>
  void guarded(Work&& work) noexcept;
  void stop_for_handler();
  void xml_error(bool at_end);
  std::unexpected<Error> fault_error() const;
  std::unexpected<Error> http_error() const;

  std::string m_url;
  std::string m_response;  // local name of the response element
  AnswerHandler& m_handler;
  XML_Parser m_parser;
  Namespaces m_namespaces;
  std::unordered_set<std::string> m_expanded_names;  // of one start tag's prefixed attributes
  long m_status = 0;
  size_t m_bytes = 0;
  size_t m_text_bytes = 0;    // of the text since the last start or end tag
  size_t m_unread_bytes = 0;  // fed since expat last reported anything
  int m_depth = 0;
  Zone m_zone = Zone::outside;
  int m_skipped_depth = 0;  // depth of the element that opened Zone::skipped
  // The leaves the handler asked for: children of the element at m_leaf_parent (0: none).
  std::string_view m_leaf_name;
  int m_leaf_parent = 0;
  bool m_in_leaf = false;
  std::string m_leaf_text;
  bool m_seen_root = false;
  bool m_seen_response = false;
  bool m_failed = false;
  bool m_handler_failed = false;
  std::string m_failure;  // what went wrong with the document, when m_failed

  // The fault, when the body holds one.
  bool m_fault_done = false;
  bool m_in_faultstring = false;
  util::CappedText m_faultstring;
  std::string m_fault_type;  // xsi:type of the fault's detail, the fallback text
  // The <obj> of a ManagedObjectNotFound detail: the object that is gone.
  bool m_fault_not_found = false;
  bool m_in_fault_object = false;
  std::string m_fault_object_type;
  util::CappedText m_fault_object_value{answer_shape::kMaxValueBytes};
};

}  // namespace vim
