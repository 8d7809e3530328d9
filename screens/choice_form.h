#ifndef SCREENS_CHOICE_FORM_H_
#define SCREENS_CHOICE_FORM_H_

#include <memory>
#include <string>
#include <vector>

#include "tui/form.h"
#include "tui/text_view.h"

namespace screens {

// What the backup form and the restore's item selection build alike.

// The heading of a form of checkboxes: a text view labelled `label`, with no text, three rows
// high, that takes no focus.
std::shared_ptr<tui::TextView> MakeHeading(const std::string& label);

// Links the box `all` of `form` to its boxes `items`: "All" turned on turns every item on, and
// an item turned off turns "All" off. The boxes must be in the form already; the form owns
// them, and their reactions reach it by pointer.
void LinkAll(tui::Form& form, const std::string& all, const std::vector<std::string>& items);

// The labels of the form's checkboxes that are on, in the form's order: what a job's command
// line is built from.
std::vector<std::string> CheckedLabels(const tui::Form& form);

}  // namespace screens

#endif  // SCREENS_CHOICE_FORM_H_
