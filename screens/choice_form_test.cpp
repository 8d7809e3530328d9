#include "screens/choice_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tui/checkbox.h"

namespace screens {
namespace {

// "All", then items named "a", "b", ..., then "other", which is not linked: the shape of the
// backup form (five items, "Mirroring" after them) and of the restore's item selection.
class LinkedBoxes {
 public:
  // `initial`: the states of all the boxes, 0 or 1 each, in that order.
  explicit LinkedBoxes(const std::string& initial) {
    labels_.push_back("All");
    std::vector<std::string> items;
    for (size_t i = 0; i + 2 < initial.size(); ++i)
      items.push_back(std::string(1, static_cast<char>('a' + i)));
    labels_.insert(labels_.end(), items.begin(), items.end());
    labels_.push_back("other");
    for (size_t i = 0; i < labels_.size(); ++i) {
      form_.AddItem(std::make_shared<tui::Checkbox>(labels_[i], initial[i] == '1'));
    }
    LinkAll(form_, "All", items);
  }
  // Toggles a box as the user does, with the space bar.
  void Toggle(const std::string& label) {
    form_.Find<tui::Checkbox>(label)->HandleKey(tui::Key::Rune(U' '), [](tui::Widget*) {});
  }
  std::string States() {
    std::string states;
    for (const std::string& label : labels_) {
      states += form_.Find<tui::Checkbox>(label)->Checked() ? '1' : '0';
    }
    return states;
  }

 private:
  tui::Form form_;
  std::vector<std::string> labels_;
};

TEST(ChoiceFormTest, AllIsLinkedToItsItems) {
  struct Case {
    std::string name;
    std::string initial;  // All, the items, other
    std::vector<std::string> toggles;
    std::string states;
  };
  const Case cases[] = {
      // Five items, two of them on at first, as the backup form starts.
      {"the link changes no box", "0110000", {}, "0110000"},
      {"all turns every item on but not the other", "0110000", {"All"}, "1111110"},
      {"an item off turns all off", "0110000", {"All", "c"}, "0110110"},
      {"the item on again leaves all off", "0110000", {"All", "c", "c"}, "0111110"},
      {"all off leaves the items", "0110000", {"All", "All"}, "0111110"},
      {"every item on one by one leaves all off", "0110000", {"c", "d", "e"}, "0111110"},
      {"the other is on its own", "0110000", {"other", "All"}, "1111111"},
      // Three items, all off at first, as the restore's selection starts.
      {"all turns every item on", "00000", {"All"}, "11110"},
      {"an item off turns all off", "00000", {"All", "b"}, "01010"},
      {"all off leaves the items", "00000", {"All", "All"}, "01110"},
      {"items on one by one leave all off", "00000", {"a", "b", "c"}, "01110"},
      {"all on skips items already on", "00000", {"b", "All"}, "11110"},
      {"an item off while all is off", "00000", {"a", "a"}, "00000"},
  };
  for (const Case& c : cases) {
    LinkedBoxes boxes(c.initial);
    for (const std::string& label : c.toggles) boxes.Toggle(label);
    EXPECT_EQ(boxes.States(), c.states) << c.name << ", from " << c.initial;
  }
}

}  // namespace
}  // namespace screens
