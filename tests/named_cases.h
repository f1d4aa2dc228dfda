#pragma once

#include <ostream>
#include <string>

namespace glimm::testing {

// Table-driven tests name each row; the row's name is also what GoogleTest prints for it,
// so that ctest lists "Suite/Test/Name" rather than the row's bytes.
struct NamedCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& out, const NamedCase& row)
    {
        return out << row.name;
    }
};

// For INSTANTIATE_TEST_SUITE_P: a row's name as its test name.
inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

} // namespace glimm::testing
