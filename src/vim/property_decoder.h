#pragma once

#include <vector>

#include "vim/answer_reader.h"

namespace vim {

// Reads a RetrievePropertiesResponse: each <returnval> becomes an ObjectContent that goes to
// the sink when its element ends.
class PropertiesHandler : public AnswerHandler {
 public:
  explicit PropertiesHandler(const ObjectSink& sink) : m_sink(sink) {}

  bool start(int depth, const Element& element) override;
  void text(std::string_view data) override;
  bool end(int depth) override;

 private:
  const ObjectSink& m_sink;
  // The open elements of the current <returnval>, itself first. Nodes are moved into their
  // parent when they end, so the tree is built without recursion.
  std::vector<Node> m_open;
};

// The ObjectContent that a <returnval> tree describes.
ObjectContent to_object_content(Node&& returnval);

}  // namespace vim
