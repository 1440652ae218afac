/*
 * Reads one subsystem's status and prints it either as JSON or as aligned text lines.
 * ReadSubsystem resolves the port and attaches the link. It then copies the cached name and system
 * information, builds the status document through CollectStatus, and fills the health and problems
 * from Problems and HealthOf. RunStatus checks the single address, reads, and converts every text
 * of the document from the configured code page to UTF-8. For text output it also makes control
 * characters visible, then prints the identity lines followed by StatusText.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/status_document.h"
#include "link/qellib.h"
#include "platform/str_format.h"
#include "platform/text_escape.h"
#include "platform/trace.h"
#include "settings/preferences.h"

namespace raidmon::cli {
namespace {

using platform::ReadFixedText;
using platform::ToU32;

// Traces every exchange of the link for --trace.
void TraceExchange(link::_XFER_DESC* xfer) {
    // Byte 5 of the request is traced as the command code; shorter requests trace -1.
    const int command = xfer->requestLength > 5 ? xfer->request[5] : -1;
    platform::Trace("exchange: command 0x%02X, %d request bytes, transport result %d", command,
                    xfer->requestLength, xfer->result);
}

void PrintLine(const char* label, const std::string& value) {
    // The label is padded to 20 columns, so the values line up in one column.
    std::printf("%-20s %s\n", label, value.c_str());
}

// Applies `change` to every text of the document, keys aside.
template <class Change> void ChangeTexts(nlohmann::ordered_json& value, const Change& change) {
    if (value.is_string()) {
        value = change(value.get<std::string>());
    } else if (value.is_structured()) {
        for (auto& item : value) {
            ChangeTexts(item, change);
        }
    }
}

// The code page of a controller's texts: the configured language's.
platform::CodePage ConfiguredCodePage(const std::string& iniPath) {
    settings::CPreferences preferences(iniPath);
    preferences.SetSaveOnDestroy(false);
    // Language 0 selects Big5 and any other value Latin1; the preferences are not written back.
    return preferences.Get().Language == 0 ? platform::CodePage::Big5 : platform::CodePage::Latin1;
}

} // namespace

std::string AddressText(const ControllerAddress& target) {
    return platform::StrFormat("%s:%u", target.address.c_str(), static_cast<unsigned>(target.port));
}

// `target` is a copy, so resolving its port leaves the caller's address as parsed. On any failure
// it returns false with `error` set, and `reading` may be partly filled.
bool ReadSubsystem(link::CQellibALL& controller, ControllerAddress target, int timeoutSeconds,
                   SubsystemReading* reading, std::string* error,
                   const std::function<bool()>& abortCheck) {
    if (!ResolveControllerPort(&target, timeoutSeconds, error)) {
        return false;
    }
    const std::string where = AddressText(target);
    platform::Trace("status: opening %s, time-out %d s", where.c_str(), timeoutSeconds);
    controller.SetObserver(&TraceExchange);
    if (!AttachController(controller, target, timeoutSeconds, error, abortCheck)) {
        return false;
    }
    // The attach has read the controller name and the system information: each once a run.
    const link::_CONTROLLER_NAME& name = reading->name = controller.CachedControllerName();
    const link::_SYS_INFO& info = reading->info = controller.CachedSysInfo();
    nlohmann::ordered_json& document = reading->document;
    // The verdict comes first; it is known once everything is read.
    document["health"] = nullptr;
    document["problems"] = nlohmann::ordered_json::array();
    document["subsystem"] = where;
    // The texts stay in the controller's own bytes here. Decoding happens in RunStatus, so a
    // caller of ReadSubsystem alone gets them unconverted.
    document["system"] = {{"product", ReadFixedText(name.product)},
                          {"model", ReadFixedText(name.model)},
                          {"vendorModel", ReadFixedText(info.vendorModel)},
                          {"serialNumber", ReadFixedText(info.serialNumber)},
                          {"firmwareVersion", ReadFixedText(info.firmwareVersion)},
                          {"bootRomVersion", ReadFixedText(info.bootRomVersion)},
                          {"controllerName", ReadFixedText(info.controllerName)},
                          {"memoryMb", ToU32(info.memoryMb)},
                          {"eventLogCapacity", ToU32(info.eventLogCapacity)},
                          {"family", info.controllerFamily}};
    std::string readError;
    if (!CollectStatus(controller, name, info, &document, &readError)) {
        *error = platform::StrFormat("%s: %s", where.c_str(), readError.c_str());
        return false;
    }
    const std::vector<Problem> problems = Problems(document);
    // The key already exists from the null placeholder, so ordered_json keeps "health" first in
    // the output.
    document["health"] = HealthOf(problems);
    for (const Problem& problem : problems) {
        document["problems"].push_back(problem.text);
    }
    return true;
}

int RunStatus(const GlobalOptions& global, const StatusOptions& options) {
    const std::vector<std::string>& args = options.addresses;
    const bool json = options.json;
    // Zero or several addresses both end here with a usage message; the second address is quoted
    // back.
    if (args.size() != 1) {
        return UsageError(args.empty() ? "status needs the subsystem's ADDR[:PORT]"
                                       : "status takes one ADDR[:PORT], not '" + args[1] + "'");
    }
    ControllerAddress target;
    std::string error;
    if (!ParseControllerAddress(args[0], &target, &error)) {
        return UsageError(error);
    }
    link::CQellibALL controller;
    SubsystemReading reading;
    if (!ReadSubsystem(controller, target, global.timeoutSeconds, &reading, &error)) {
        return Fail(error);
    }
    // Built from the resolved port, not the user's text; a named controller is appended in
    // parentheses.
    std::string where = reading.document["subsystem"].get<std::string>();
    if (target.controller > 0) {
        where +=
            platform::StrFormat(" (%s:Controller%02d)", target.address.c_str(), target.controller);
    }
    const link::_CONTROLLER_NAME& name = reading.name;
    const link::_SYS_INFO& info = reading.info;
    nlohmann::ordered_json& document = reading.document;
    // The controller's 8-bit texts become UTF-8, so the document is always valid JSON.
    const platform::CodePage codePage = ConfiguredCodePage(global.iniPath);
    const auto decode = [codePage](const std::string& text) {
        return platform::ToUtf8(text, codePage);
    };
    ChangeTexts(document, decode);
    if (json) {
        // error_handler_t::replace turns bytes that are still not valid UTF-8 into replacement
        // characters instead of throwing during the dump.
        std::printf("%s\n",
                    document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return kExitSuccess;
    }
    // On a terminal no text of the controller may end a line or send an escape sequence.
    ChangeTexts(document, [](const std::string& text) { return platform::VisibleControls(text); });
    // The identity lines below read `name` and `info`, which ChangeTexts did not touch, so they
    // are decoded and made visible here.
    const auto shown = [&decode](const std::string& text) {
        return platform::VisibleControls(decode(text));
    };

    std::string health = document["health"].get<std::string>();
    // Example: "error" with problems "raid set 1 degraded" and "fan Fan#1 failed" prints "error:
    // raid set 1 degraded, fan Fan#1 failed".
    for (std::size_t i = 0; i < document["problems"].size(); ++i) {
        health += (i == 0 ? ": " : ", ") + document["problems"][i].get<std::string>();
    }
    PrintLine("Health:", health);
    PrintLine("Subsystem:", where);
    PrintLine("Product:", shown(ReadFixedText(name.product)));
    PrintLine("Model:", shown(ReadFixedText(name.model)));
    PrintLine("Vendor and model:", shown(ReadFixedText(info.vendorModel)));
    PrintLine("Serial number:", shown(ReadFixedText(info.serialNumber)));
    PrintLine("Firmware version:", shown(ReadFixedText(info.firmwareVersion)));
    PrintLine("Boot ROM version:", shown(ReadFixedText(info.bootRomVersion)));
    PrintLine("Controller name:", shown(ReadFixedText(info.controllerName)));
    PrintLine("Memory:", platform::StrFormat("%u MB", ToU32(info.memoryMb)));
    PrintLine("Event log capacity:",
              platform::StrFormat("%u events", ToU32(info.eventLogCapacity)));
    // The family byte is printed as a number.
    PrintLine("Family:", platform::StrFormat("%u", static_cast<unsigned>(info.controllerFamily)));
    std::fputs(StatusText(document).c_str(), stdout);
    return kExitSuccess;
}

} // namespace raidmon::cli
