// raidmonctl book: keeps the two address books (Mail.dat, Msg.dat in the working directory) on a
// host without a display.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "books/address_book.h"
#include "cli/commands.h"
#include "settings/locations.h"
#include "settings/strings.h"

namespace raidmon::cli {
namespace {

// Messages of the string table for a refused entry.
constexpr unsigned kMessageComputerBlank = 156;
constexpr unsigned kMessageComputerExists = 158;
constexpr unsigned kMessageAddressBlank = 161;
constexpr unsigned kMessageAddressExists = 162;

// Printed after an unknown book or action, and alone when fewer than two words are given.
const char* kBookUsage = "usage: book mail|msg list | add KEY [--name NAME] [--disabled] | "
                         "remove KEY | enable KEY | disable KEY";

// A new entry of a book: its key, the name (mail book only) and whether it is enabled.
struct AddOptions {
    std::string key;
    std::string name;
    bool enabled = true;
};

// Copies the item's key into a std::string so keys compare by value.
template <class Item> std::string KeyOf(const Item& item) {
    return std::string(item.Key());
}

void PrintItem(std::size_t index, const books::CMailItem& item) {
    // Entries are numbered from 1 and the columns are tab separated, which lets scripts split the
    // list on tabs.
    std::printf("%zu\t%s\t%s\t%s\n", index + 1, item.IsEnabled() ? "enabled" : "disabled",
                std::string(item.Address()).c_str(), std::string(item.Name()).c_str());
}

void PrintItem(std::size_t index, const books::CMsgItem& item) {
    std::printf("%zu\t%s\t%s\n", index + 1, item.IsEnabled() ? "enabled" : "disabled",
                std::string(item.Computer()).c_str());
}

// The unused pointer only selects the overload for Item, since a return type alone cannot
// overload; callers pass a null Item*.
books::CMailItem MakeItem(const AddOptions& options, books::CMailItem*) {
    return books::CMailItem(options.key, options.name, options.enabled);
}

books::CMsgItem MakeItem(const AddOptions& options, books::CMsgItem*) {
    return books::CMsgItem(options.key, options.enabled);
}

template <class Item>
int RunOnBook(books::AddressBook<Item>& book, const char* file, bool mail,
              const BookOptions& options) {
    // RunBook has checked that at least two words are present: args[0] names the book and args[1]
    // is the action.
    const std::vector<std::string>& args = options.words;
    // A book that exists but cannot be read must not be replaced by an empty one.
    std::string problem;
    // Checking F_OK and then R_OK tells a missing file, which is passed on to Load, from one that
    // exists but is unreadable; errno comes from the failed R_OK call.
    if (::access(file, F_OK) == 0 && ::access(file, R_OK) != 0) {
        return Fail(std::string("cannot read ") + file + ": " + std::strerror(errno));
    }
    // Load reports trouble only through problem, so an empty problem is what lets the command go
    // on.
    book.Load(file, &problem);
    if (!problem.empty()) {
        return Fail("cannot read " + problem);
    }
    const std::string& action = args[1];
    // list prints and returns before the save at the end, so it never rewrites the file.
    if (action == "list") {
        if (args.size() != 2) {
            return UsageError("book list takes no further arguments");
        }
        const std::vector<Item> items = book.Items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            PrintItem(i, items[i]);
        }
        return kExitSuccess;
    }
    if (action == "add") {
        if (args.size() != 3) {
            return UsageError(args.size() < 3 ? (mail ? "book mail add needs an ADDRESS"
                                                      : "book msg add needs a COMPUTER name")
                                              : "book add takes one key, not '" + args[3] + "'");
        }
        // The --disabled flag is inverted into the enabled field.
        const Item item = MakeItem(AddOptions{args[2], options.name, !options.disabled},
                                   static_cast<Item*>(nullptr));
        // Only Added reaches the save below; Empty and Duplicate print the string table's message
        // and leave the file as it was.
        switch (book.Add(item)) {
        case books::AddResult::Added:
            break;
        case books::AddResult::Empty:
            return Fail(settings::LoadString(mail ? kMessageAddressBlank : kMessageComputerBlank));
        case books::AddResult::Duplicate:
            return Fail(
                settings::LoadString(mail ? kMessageAddressExists : kMessageComputerExists));
        }
    } else if (action == "remove" || action == "enable" || action == "disable") {
        if (args.size() != 3) {
            return UsageError("book " + action + " needs exactly one " +
                              (mail ? "ADDRESS" : "COMPUTER name"));
        }
        // Keys are compared byte for byte, as stored (cut to the field's width).
        const std::string key =
            KeyOf(MakeItem(AddOptions{args[2], {}, true}, static_cast<Item*>(nullptr)));
        // Linear search for the first entry whose stored key equals the normalised key; index ends
        // at items.size() when none matches.
        const std::vector<Item> items = book.Items();
        std::size_t index = 0;
        while (index < items.size() && KeyOf(items[index]) != key) {
            ++index;
        }
        if (index == items.size()) {
            return Fail("no entry '" + args[2] + "' in " + file);
        }
        if (action == "remove") {
            book.RemoveAt(index);
        } else {
            // Any action other than "remove" here is "enable" or "disable", so this comparison
            // picks the new state.
            book.SetEnabled(index, action == "enable");
        }
    } else {
        return UsageError("unknown book action '" + action + "' (" + kBookUsage + ")");
    }
    // Every action that changes the book reaches this one save.
    if (!book.Save(file, &problem)) {
        return Fail("cannot write " + problem);
    }
    return kExitSuccess;
}

} // namespace

// Words and flag combinations are all checked before the data folder is entered, so a usage error
// moves no working directory and touches no file.
int RunBook(const GlobalOptions& global, const BookOptions& options) {
    const std::vector<std::string>& args = options.words;
    if (args.size() < 2) {
        return UsageError(kBookUsage);
    }
    if (args[0] != "mail" && args[0] != "msg") {
        return UsageError("unknown book '" + args[0] + "' (" + kBookUsage + ")");
    }
    // --name is accepted only with "mail add"; a msg entry has no name.
    if (options.nameGiven && (args[0] != "mail" || args[1] != "add")) {
        return UsageError("--name: only book mail add takes it");
    }
    if (options.disabled && args[1] != "add") {
        return UsageError("--disabled: only book add takes it");
    }
    // The book files are opened by relative name, so the data folder must already be the working
    // directory when RunOnBook loads them.
    if (!EnterDataFolder(global)) {
        return kExitFailure;
    }
    if (args[0] == "mail") {
        books::MailBook book;
        return RunOnBook(book, books::kMailFile, true, options);
    }
    books::MsgBook book;
    return RunOnBook(book, books::kMsgFile, false, options);
}

} // namespace raidmon::cli
