#pragma once

#include <string>
#include <vector>

#include "vim/answer_reader.h"

namespace vim {

// Reads a RetrievePropertiesResponse: each <returnval> becomes an ObjectContent that goes to
// the sink when its element ends.
class PropertiesHandler : public AnswerHandler {
 public:
  // Of each value only `kept_paths` are kept (see PropertyFilterSpec), all of it when empty.
  explicit PropertiesHandler(const ObjectSink& sink,
                             const std::vector<std::string>& kept_paths = {});

  bool start(int depth, const Element& element) override;
  void text(std::string_view data) override;
  bool end(int depth) override;

 private:
  // The kept paths as a tree of names.
  struct KeptName {
    std::string name;
    bool all = false;  // a path ends here: all below it is kept
    std::vector<KeptName> below;
  };
  // What the open node at the same place in m_open keeps of its children (nullptr: all), and
  // whether it has any, kept or not.
  struct OpenState {
    const std::vector<KeptName>* kept = nullptr;
    bool has_children = false;
  };

  bool skips(int depth, const Element& element);

  const ObjectSink& m_sink;
  std::vector<KeptName> m_kept;
  // The open elements of the current <returnval>, itself first. Nodes are moved into their
  // parent when they end, so the tree is built without recursion.
  std::vector<Node> m_open;
  std::vector<OpenState> m_state;
  int m_skipped_depth = 0;    // depth of the element being skipped with its content (0: none)
  size_t m_object_bytes = 0;  // what the current <returnval> takes so far, about
};

// The ObjectContent that a <returnval> tree describes.
ObjectContent to_object_content(Node&& returnval);

}  // namespace vim
