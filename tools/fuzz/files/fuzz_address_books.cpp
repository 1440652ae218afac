// Mail.dat and Msg.dat fed arbitrary contents (the first byte chooses the book): every entry
// read, a change made and the book written back.
#include <cstddef>
#include <cstdint>

#include "books/address_book.h"
#include "fuzz_file_reader.h"

namespace {

template <class Item> void Exercise(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::PutFile(name, data, size);
    raidmon::books::AddressBook<Item> book;
    std::string error;
    book.Load(path, &error);
    for (const Item& item : book.Items()) {
        (void)item.Key();
        (void)item.IsEnabled();
    }
    if (book.Size() > 0) {
        book.SetEnabled(0, true);
        book.RemoveAt(book.Size() - 1);
    }
    (void)book.Save(path, &error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        Exercise<raidmon::books::CMailItem>(raidmon::books::kMailFile, data + 1, size - 1);
    } else {
        Exercise<raidmon::books::CMsgItem>(raidmon::books::kMsgFile, data + 1, size - 1);
    }
    return 0;
}
