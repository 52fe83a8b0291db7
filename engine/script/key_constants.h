// The key constants that scripts hand to getInput and getMouse: 121 numeric
// Lua globals, entry i of keyCodes published under entry i of keyNames.
// Both lists are filled before main runs and last until the process ends.
//
// Public operations:
//   keyCodes, keyNames
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern const std::vector<int32_t> keyCodes;
extern const std::vector<std::string> keyNames;
