#pragma once

#include "vim/answer_reader.h"

// Handlers of the small answers.
namespace vim {

// Answers the caller reads nothing from (Login, Logout): the response element is enough.
class EmptyHandler : public AnswerHandler {
 public:
  bool start(int, const Element&) override { return true; }
  void text(std::string_view) override {}
  bool end(int) override { return true; }
};

// <returnval type="T">value</returnval>, as CreateContainerView answers.
class ReferenceHandler : public AnswerHandler {
 public:
  bool start(int depth, const Element& element) override;
  void text(std::string_view data) override;
  bool end(int depth) override;
  bool done() override;

  Mor& result() { return m_result; }

 private:
  Mor m_result;
  bool m_in_returnval = false;
  bool m_seen = false;
};

// The settings of a QueryOptions answer: each <returnval>'s key and value text.
class OptionsHandler : public AnswerHandler {
 public:
  bool start(int depth, const Element& element) override;
  void text(std::string_view data) override;
  bool end(int depth) override;

  std::vector<OptionValue>& result() { return m_result; }

  // The most settings an answer may hold; vCenter's whole tree of them has a few thousand.
  static constexpr size_t kMostSettings = 10000;

 private:
  std::vector<OptionValue> m_result;
  std::string* m_target = nullptr;  // the key or value whose element is open
};

// The references of the service content that the collector uses.
class ServiceContentHandler : public AnswerHandler {
 public:
  bool start(int depth, const Element& element) override;
  void text(std::string_view data) override;
  bool end(int depth) override;
  bool done() override;

  ServiceContent& result() { return m_result; }

 private:
  ServiceContent m_result;
  Mor* m_target = nullptr;  // the member whose element is open
  bool m_in_returnval = false;
  bool m_seen = false;
};

}  // namespace vim
