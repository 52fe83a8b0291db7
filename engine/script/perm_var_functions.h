// Permanent variables: named texts that every script shares for the life of
// the process (never written to a file), and the script functions on them.
//
// Public operations:
//   PermVar, permVars
//   scriptfn::registerPermVar, getPermVar, modifyPermVar
#pragma once

#include <string>
#include <vector>

struct lua_State;

struct PermVar {
    std::string name;
    std::string value;
};

// In the order of registration; no two records share a name.
extern std::vector<PermVar> permVars;

namespace scriptfn {
int registerPermVar(lua_State* state);
int getPermVar(lua_State* state);
int modifyPermVar(lua_State* state);
}  // namespace scriptfn
