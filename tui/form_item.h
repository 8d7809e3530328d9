#ifndef TUI_FORM_ITEM_H_
#define TUI_FORM_ITEM_H_

#include <string>

#include "tui/widget.h"

namespace tui {

// An item of a Form: a label in the form's label column, then a field. The form lays items
// out; an item draws its label and its field inside the rectangle it is given.
class FormItem : public Widget {
 public:
  const std::string& Label() const { return label_; }
  void SetLabel(std::string label) { label_ = std::move(label); }

  // Columns the field asks for; 0 takes all the width the form offers.
  int FieldWidth() const { return field_width_; }
  void SetFieldWidth(int width) { field_width_ = width; }
  // Rows the item takes. A text view asks for the rows it was given (the form gives it five
  // when that is less than one); every other item takes one row.
  virtual int FieldHeight() const { return 1; }

  // Set by the form before drawing: the columns of the label column.
  void SetLabelWidth(int width) { label_width_ = width; }
  int LabelWidth() const { return label_width_; }

  // The item's geometry, in one place. The label column: the form's, or the label's own width
  // outside a form, never wider than the item. The field: right of it, `field_width` columns
  // wide (all the room when 0 or when less is left), as high as the item.
  int LabelColumns() const;
  Rect FieldRect(int field_width) const;

 protected:
  std::string label_;
  int field_width_ = 0;
  int label_width_ = 0;
};

}  // namespace tui

#endif  // TUI_FORM_ITEM_H_
