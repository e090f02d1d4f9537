/*
 * Walks the X window tree with bounded waits: outermost_frame climbs one parent per query_tree
 * round trip until it reaches a child of the root, and search_tree descends depth first.
 * search_tree sends the name and children requests for every child of one level before awaiting
 * any of them. Every wait in one call shares the caller's single deadline. Replies kept in
 * WindowFacts own their memory through XPtr and live until that level's call returns, so they
 * outlive the recursion into each subtree.
 */
#include "x11_window_search.hpp"

#include <cstring>
#include <utility>
#include <vector>

namespace capture {

Result<xcb_window_t> outermost_frame(const CaptureDevice::Impl& d, xcb_window_t window,
                                     Clock::time_point deadline) {
  // Each level costs one round trip, and the one deadline bounds the whole climb, so a deep tree
  // on a slow server ends with the timeout error.
  for (;;) {
    const auto cookie = xcb_query_tree(d.conn, window);
    auto tree =
        await_typed<xcb_query_tree_reply_t>(d.conn, cookie.sequence, deadline, "query_tree");
    if (!tree) return tree.error();
    const xcb_window_t parent = tree.value()->parent;
    // A parent of none or the root means `window` is top-level: a client C in frame F under root R
    // returns F after two queries.
    if (parent == XCB_NONE || parent == tree.value()->root) return window;
    window = parent;
  }
}

namespace {

// Only an 8-bit property that was read whole (bytes_after 0) and has exactly the title's length
// matches; a missing reply or a property of type none never does.
bool name_equals(const xcb_get_property_reply_t* p, const std::string& title) {
  if (p == nullptr || p->type == XCB_NONE || p->format != 8) return false;
  const auto len = static_cast<size_t>(xcb_get_property_value_length(p));
  return p->bytes_after == 0 && len == title.size() &&
         std::memcmp(xcb_get_property_value(p), title.data(), len) == 0;
}

struct WindowFacts {
  xcb_window_t window = 0;
  XPtr<xcb_get_property_reply_t> net_name;
  XPtr<xcb_get_property_reply_t> plain_name;
  XPtr<xcb_query_tree_reply_t> tree;
};

}  // namespace

xcb_window_t search_tree(const CaptureDevice::Impl& d, const xcb_query_tree_reply_t& parent,
                         const std::string& title, Clock::time_point deadline) {
  const xcb_window_t* children = xcb_query_tree_children(&parent);
  const int count = xcb_query_tree_children_length(&parent);
  // Lengths are asked in 32-bit units, one more than the title needs, so a longer name shows
  // itself. A 6-byte title asks 2 longs (8 bytes), and a 7-byte name then fails the length test.
  const auto longs = static_cast<uint32_t>(title.size() / 4 + 1);
  struct Cookies {
    unsigned net, plain, tree;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(static_cast<size_t>(count));
  // All three requests for every child go out before any is awaited, so one level costs about one
  // round trip instead of three per child.
  for (int i = 0; i < count; ++i) {
    cookies.push_back({xcb_get_property(d.conn, 0, children[i], d.net_wm_name,
                                        XCB_GET_PROPERTY_TYPE_ANY, 0, longs)
                           .sequence,
                       xcb_get_property(d.conn, 0, children[i], XCB_ATOM_WM_NAME,
                                        XCB_GET_PROPERTY_TYPE_ANY, 0, longs)
                           .sequence,
                       xcb_query_tree(d.conn, children[i]).sequence});
  }
  std::vector<WindowFacts> facts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A window that vanished meanwhile simply has no name and no children.
    auto net = await_typed<xcb_get_property_reply_t>(d.conn, cookies[i].net, deadline, "name");
    auto plain = await_typed<xcb_get_property_reply_t>(d.conn, cookies[i].plain, deadline, "name");
    auto tree = await_typed<xcb_query_tree_reply_t>(d.conn, cookies[i].tree, deadline, "tree");
    // A failed reply, error or timeout, leaves its member empty, so that window counts as unnamed
    // and childless and the search goes on.
    facts[i].window = children[i];
    if (net) facts[i].net_name = std::move(net.value());
    if (plain) facts[i].plain_name = std::move(plain.value());
    if (tree) facts[i].tree = std::move(tree.value());
  }
  // Walking in reverse tests the last-listed child first, and each window's own name before its
  // subtree.
  for (auto f_it = facts.rbegin(); f_it != facts.rend(); ++f_it) {
    const WindowFacts& f = *f_it;
    // _NET_WM_NAME decides when its reply exists with a type; otherwise WM_NAME is tested.
    const bool has_net = f.net_name && f.net_name->type != XCB_NONE;
    if (name_equals(has_net ? f.net_name.get() : f.plain_name.get(), title)) return f.window;
    if (f.tree) {
      if (const xcb_window_t hit = search_tree(d, *f.tree, title, deadline)) return hit;
    }
  }
  // 0 means no window at or below this level matched.
  return 0;
}

}  // namespace capture
