#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vim/types.h"

namespace vim {

// Why a text cannot go into an XML document.
enum class EscapeStatus { ok, bad_char, bad_utf8 };

// Appends `text` to `out` with the five XML specials escaped, and tab, line feed and carriage
// return as character references so that they survive attribute and line-end normalisation.
// Stops at the first byte that XML 1.0 cannot carry or that breaks UTF-8.
EscapeStatus append_escaped(std::string& out, std::string_view text);

// Builds one SOAP request envelope by appends. The first text that cannot be escaped is
// remembered and turns finish() into an error, so callers may write on without checking.
class XmlWriter {
 public:
  explicit XmlWriter(size_t reserve = 1024);

  // The envelope head and <method xmlns="urn:vim25"><_this type="T">value</_this>.
  void begin(std::string_view method, const Mor& target);
  void open(std::string_view tag);
  void close(std::string_view tag);
  void text(std::string_view tag, std::string_view value);
  void ref(std::string_view tag, const Mor& m);
  void number(std::string_view tag, int64_t value);
  void boolean(std::string_view tag, bool value);
  // xsd:dateTime in UTC, e.g. 2026-12-20T20:46:20Z.
  void time(std::string_view tag, Time value);

  // Closes the method and the envelope and gives the document.
  Result<std::string> finish(std::string_view method);

  // For a document made in pieces: end() writes what finish() adds, written() is what has been
  // written since the last clear(), and status() the first text that could not be written.
  void end(std::string_view method);
  std::string_view written() const { return m_out; }
  // The elements begun since the last clear(), as a server counts them against its limit.
  uint64_t elements() const { return m_elements; }
  void clear() {
    m_out.clear();
    m_elements = 0;
  }
  Result<void> status() const;

 private:
  void escaped(std::string_view tag, std::string_view value, bool attribute);
  void problem(std::string text);

  std::string m_out;
  uint64_t m_elements = 0;
  std::string m_problem;  // the first text that could not be written, empty when none
};

}  // namespace vim
