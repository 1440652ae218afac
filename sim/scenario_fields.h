#pragma once

// Reading scenario fields: the helpers and the parsers of the scenario's parts.  Every failure
// throws ScenarioError with the path of the offending field; ParseScenario turns it into text.

#include "sim/model.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace raidsim::scenario_detail {

using nlohmann::json;

/// A scenario mistake; carries the path of the field it concerns.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what);
/// Refuses fields other than `allowed`, so that a misspelt field shows.
void CheckKeys(const json& obj, const std::string& path,
               std::initializer_list<const char*> allowed);
/// An unsigned integer field (or a boolean, as 0 or 1) within [min, max], or `fallback`.
std::uint64_t Number(const json& obj, const char* key, const std::string& path, std::uint64_t min,
                     std::uint64_t max, std::uint64_t fallback);
template <typename T>
T Int(const json& obj, const char* key, const std::string& path, T fallback, std::uint64_t max) {
    return T(Number(obj, key, path, 0, max, std::uint64_t(fallback)));
}
double Real(const json& obj, const char* key, const std::string& path, double fallback);
std::string Text(const json& obj, const char* key, const std::string& path,
                 const std::string& fallback, std::size_t width = 255);
const json& Array(const json& obj, const char* key, const std::string& path);
std::string Index(const std::string& path, const char* key, std::size_t i);

void ParseSysInfo(const json& s, const std::string& path, SysInfoModel& m);
std::vector<std::uint8_t> ConfigValue(const json& v, std::uint32_t size, const std::string& path);
DeviceModel ParseDevice(const json& o, const std::string& path, const ControllerModel& c,
                        std::size_t index);
EnclosureModel ParseEnclosure(const json& o, const std::string& path);
void ParseHwMon(const json& o, const std::string& path, HwMonModel& h);
EventModel ParseEvent(const json& o, const std::string& path);

} // namespace raidsim::scenario_detail
