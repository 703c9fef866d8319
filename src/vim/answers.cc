#include "vim/answers.h"

namespace vim {

bool ReferenceHandler::start(int depth, const Element& element) {
  m_in_returnval = depth == 1 && element.is("returnval");
  if (m_in_returnval) {
    m_seen = true;
    m_result = Mor{std::string(element.ref_type), {}};
  }
  return true;
}

void ReferenceHandler::text(std::string_view data) {
  if (m_in_returnval) m_result.value.append(data);
}

bool ReferenceHandler::end(int) {
  m_in_returnval = false;
  return true;
}

bool ReferenceHandler::done() { return m_seen || bad_answer("it has no <returnval>"); }

bool OptionsHandler::start(int depth, const Element& element) {
  m_target = nullptr;
  if (depth == 1 && element.is("returnval")) {
    // The settings below one name are a few; an answer without end must not take the memory.
    if (m_result.size() == kMostSettings) {
      return bad_answer("it holds more than " + std::to_string(kMostSettings) + " settings");
    }
    m_result.emplace_back();
  }
  if (depth != 2 || m_result.empty()) return true;
  if (element.is("key")) {
    m_target = &m_result.back().key;
  } else if (element.is("value")) {
    m_target = &m_result.back().value;
  }
  if (m_target != nullptr) m_target->clear();
  return true;
}

void OptionsHandler::text(std::string_view data) {
  if (m_target != nullptr) m_target->append(data);
}

bool OptionsHandler::end(int) {
  m_target = nullptr;
  return true;
}

bool ServiceContentHandler::start(int depth, const Element& element) {
  m_target = nullptr;
  if (depth == 1) {
    m_in_returnval = element.is("returnval");
    m_seen = m_seen || m_in_returnval;
    return true;
  }
  if (depth != 2 || !m_in_returnval) return true;
  if (element.is("rootFolder")) {
    m_target = &m_result.rootFolder;
  } else if (element.is("propertyCollector")) {
    m_target = &m_result.propertyCollector;
  } else if (element.is("viewManager")) {
    m_target = &m_result.viewManager;
  } else if (element.is("sessionManager")) {
    m_target = &m_result.sessionManager;
  } else if (element.is("perfManager")) {
    m_target = &m_result.perfManager;
  } else if (element.is("customFieldsManager")) {
    m_target = &m_result.customFieldsManager;
  } else if (element.is("setting")) {
    m_target = &m_result.setting;
  }
  if (m_target != nullptr) *m_target = Mor{std::string(element.ref_type), {}};
  return true;
}

void ServiceContentHandler::text(std::string_view data) {
  if (m_target != nullptr) m_target->value.append(data);
}

bool ServiceContentHandler::end(int depth) {
  m_target = nullptr;
  if (depth == 1) m_in_returnval = false;
  return true;
}

bool ServiceContentHandler::done() { return m_seen || bad_answer("it has no <returnval>"); }

}  // namespace vim
