#ifndef E2E_CASES_H_
#define E2E_CASES_H_

// Helpers for table-driven e2e tests whose case structs have a `name`: the name becomes the
// test's name and is what gtest prints for the case. A test file brings the printer into its
// own (anonymous) namespace with `using e2e::operator<<;`, where gtest finds it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace e2e {

struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& param_info) const {
    return param_info.param.name;
  }
};

template <class Case>
requires requires(const Case& c) { c.name; }
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

}  // namespace e2e

#endif  // E2E_CASES_H_
