// Whether a returned focus lies under an open blocking layer: which layers count, the layer
// numbers compared, and the flag the check lets go of.
#include "input/caret_cover.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "input/input_window.h"
#include "support.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

using test::InputFixture;

struct CaretCover : InputFixture {
  static LayerEntry layer(int32_t id, int32_t number, int32_t parent = 0) {
    LayerEntry e;
    e.id = id;
    e.parent = parent;
    e.layer = number;
    return e;
  }
  static LayerEntry blocking(int32_t id, int32_t number) {
    LayerEntry e = layer(id, number);
    e.modal = true;
    e.focus_on_open = -3;
    return e;
  }
};

TEST_F(CaretCover, ABlockingLayerAboveTheReturnedFocusCoversIt) {
  // Field 50; the dialog 20 at layer 2 blocks; entry 30 is a part of the dialog; entries 40
  // and 41 hold the field at layers 3 and 2.
  auto with = [](LayerEntry e, auto change) {
    change(e);
    return e;
  };
  const LayerEntry dialog = blocking(20, 2);
  struct Case {
    const char* what;
    int32_t id;
    bool returned;
    int32_t owner;  // the field's layer entry, 0 none
    std::vector<LayerEntry> layers;
    bool covered;
  } cases[] = {
      {"a page field under the dialog", 50, true, 0, {dialog}, true},
      {"no focus", 0, true, 0, {dialog}, false},
      {"a focus not given back", 50, false, 0, {dialog}, false},
      {"the dialog disabled",
       50,
       true,
       0,
       {with(dialog, [](LayerEntry& e) { e.disabled = true; })},
       false},
      {"a layer that does not block",
       50,
       true,
       0,
       {with(dialog, [](LayerEntry& e) { e.modal = false; })},
       false},
      {"a layer that takes no focus on opening",
       50,
       true,
       0,
       {with(dialog, [](LayerEntry& e) { e.focus_on_open = 0; })},
       false},
      {"the field in the dialog", 50, true, 20, {dialog}, false},
      {"the field in a part of the dialog", 50, true, 30, {dialog, layer(30, 2, 20)}, false},
      {"the dialog itself focused", 20, true, 0, {dialog}, false},
      {"the field's layer above the dialog", 50, true, 40, {dialog, layer(40, 3)}, false},
      {"the field's layer level with it", 50, true, 41, {layer(41, 2), dialog}, true},
  };
  for (const Case& c : cases) {
    input().layer_entries = c.layers;
    input().last_stops = {test::focus_stop(c.id, 0, c.owner)};
    input().focus_returned = c.returned;
    EXPECT_EQ(caret_covered(c.id), c.covered) << c.what;
  }
  // A closed layer no longer counts.
  input().layer_entries = {dialog};
  input().last_stops = {test::focus_stop(50)};
  input().hidden_layers.insert(20);
  EXPECT_FALSE(caret_covered(50));
}

TEST_F(CaretCover, TheUpdateHidesTheCaretOrLetsTheReturnedFlagGo) {
  window_tree().focused_id = 50;
  input().last_stops = {test::focus_stop(50)};
  input().layer_entries = {blocking(20, 2)};
  input().focus_returned = true;
  EXPECT_TRUE(caret_update());
  EXPECT_TRUE(input().focus_returned);
  input().layer_entries.clear();
  EXPECT_FALSE(caret_update());
  EXPECT_FALSE(input().focus_returned);
  // A layer opened over the field afterwards leaves the caret shown.
  input().layer_entries = {blocking(20, 2)};
  EXPECT_FALSE(caret_update());
}

// A field with no layer entry of its own compares by the layer its view node lies in.
TEST_F(CaretCover, AFieldOfAViewNodeComparesByItsNodesLayer) {
  auto tree = std::make_shared<Tree>();
  current_view_tree = tree;
  View top = tree->root_view().child(nullptr);
  View field = top.child(nullptr);
  node_by_stable_id[77] = field.id();
  input().layer_entries = {blocking(20, 2)};
  input().focus_returned = true;
  struct Case {
    int32_t node_layer;
    bool covered;
  } cases[] = {{1, true}, {2, true}, {3, false}};
  for (const Case& c : cases) {
    tree->node(top.slot).layer = c.node_layer;
    EXPECT_EQ(caret_covered(77), c.covered) << c.node_layer;
  }
  node_by_stable_id.erase(77);
  current_view_tree.reset();
}

}  // namespace
}  // namespace ulra
