#pragma once

namespace raidmon::settings {

/// Where the core shows a message box: a text of the string table in the current language,
/// captioned "Monitoring Utility", with one OK button.  The desktop program shows a real box;
/// the command-line front-end prints the text.
///
/// ShowMessage may be called from any thread and returns only once the message was dismissed
/// (a box shown from a monitor thread holds that thread until the user closes it).  Callers
/// never hold a lock that the user-interface thread may take while they call it.
class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    virtual void ShowMessage(unsigned stringId) = 0;
};

} // namespace raidmon::settings
