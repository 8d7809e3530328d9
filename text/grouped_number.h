#ifndef TEXT_GROUPED_NUMBER_H_
#define TEXT_GROUPED_NUMBER_H_

#include <cstddef>
#include <string>

namespace text {

// A count with its thousands apart: "100,000".
inline std::string GroupedNumber(size_t number) {
  std::string digits = std::to_string(number);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace text

#endif  // TEXT_GROUPED_NUMBER_H_
