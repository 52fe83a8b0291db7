#include "engine/script/perm_var_functions.h"

#include "engine/script/script_support.h"

#include <lua.hpp>

#include <optional>

std::vector<PermVar> permVars;

namespace {

// A number given as a name is used in its Lua text form.
std::optional<std::string> nameAt(lua_State* state, const char* function) {
    size_t length = 0;
    const char* name = lua_tolstring(state, 1, &length);
    if (name == nullptr) {
        std::string notice = std::string("function: ") + function + " takes a name of type string or number";
        writeLine(notice.c_str());
        return std::nullopt;
    }
    return std::string(name, length);
}

// Numbers (and numeric strings) in six-decimal form, other strings as they
// are, booleans as 1 or 0, anything else as the empty text.
std::string valueText(lua_State* state, int index) {
    if (lua_isnumber(state, index)) return std::to_string(lua_tonumber(state, index));
    if (lua_isstring(state, index)) {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    if (lua_isboolean(state, index)) return lua_toboolean(state, index) ? "1" : "0";
    return std::string();
}

PermVar* findPermVar(const std::string& name) {
    for (PermVar& variable : permVars) {
        if (variable.name == name) return &variable;
    }
    return nullptr;
}

}  // namespace

namespace scriptfn {

int registerPermVar(lua_State* state) {
    if (lua_gettop(state) != 2) {
        writeLine("function: registerPermVar takes 2 mandatory parameters");
        return 1;
    }
    const std::optional<std::string> name = nameAt(state, "registerPermVar");
    if (!name) return 0;
    if (findPermVar(*name) == nullptr) permVars.push_back(PermVar{*name, valueText(state, 2)});
    return 0;
}

int getPermVar(lua_State* state) {
    if (lua_gettop(state) != 1) {
        writeLine("function: getPermVar takes 1 mandatory parameters");
        return 1;
    }
    const std::optional<std::string> name = nameAt(state, "getPermVar");
    if (!name) return 0;
    // A missing name hands the script its own argument back, as text.
    if (const PermVar* variable = findPermVar(*name)) {
        lua_pushlstring(state, variable->value.data(), variable->value.size());
    }
    return 1;
}

int modifyPermVar(lua_State* state) {
    if (lua_gettop(state) != 2) {
        writeLine("function: modifyPermVar takes 2 mandatory parameters");
        return 1;
    }
    const std::optional<std::string> name = nameAt(state, "modifyPermVar");
    if (!name) return 0;
    // Names are unique, so the first record of that name is the only one.
    if (PermVar* variable = findPermVar(*name)) variable->value = valueText(state, 2);
    return 0;
}

}  // namespace scriptfn
