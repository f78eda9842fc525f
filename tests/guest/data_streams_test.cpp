// Every compressed stream of the data set, as the encoder placed it in the image, expanded by the guest's far
// decompressor to exactly what its converter wrote (build/guest/data/streams.txt and streams/), in both
// execution forms.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "guest_machine.h"

namespace guest_test {
namespace {

// One line of streams.txt with the bytes its raw file holds. The length counts the end byte too,
// so a stream at 4000 of length 10 ends at 4009.
struct Stream {
    std::string name;
    uint8_t bank;
    uint16_t address;
    size_t length;
    std::vector<uint8_t> expanded;
};

std::vector<Stream> data_streams() {
    std::vector<Stream> streams;
    std::ifstream list(ZANTHOR_GUEST_DATA "/streams.txt");
    EXPECT_TRUE(list.good()) << ZANTHOR_GUEST_DATA "/streams.txt";
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string bank, address, file;
        Stream s;
        size_t expanded = 0;
        in >> bank >> address >> s.length >> expanded >> s.name >> file;
        s.bank = static_cast<uint8_t>(std::stoi(bank, nullptr, 16));
        s.address = static_cast<uint16_t>(std::stoi(address, nullptr, 16));
        // A raw file that cannot be opened leaves the vector empty, and the size check below then
        // fails unless the list gives a size of 0.
        std::ifstream raw(ZANTHOR_GUEST_DATA "/streams/" + file, std::ios::binary);
        s.expanded.assign(std::istreambuf_iterator<char>(raw), {});
        EXPECT_EQ(s.expanded.size(), expanded) << s.name;
        streams.push_back(std::move(s));
    }
    return streams;
}

TEST(GuestDataStreams, EveryStreamExpandsToItsSource) {
    constexpr uint8_t kUntouched = 0xEE;
    const std::vector<Stream> streams = data_streams();
    ASSERT_FALSE(streams.empty());
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.call(0x21BB));  // the plain output routine, as start-up writes it
        for (const Stream& s : streams) {
            SCOPED_TRACE(s.name);
            // The output has to end by D000; the guard byte behind it may fall on D000 itself,
            // which is still RAM.
            ASSERT_LE(guest::map_buffer + s.expanded.size(), 0xD000u);
            // The loop runs one byte past the output, so that byte can show a write beyond the
            // end.
            for (size_t i = 0; i <= s.expanded.size(); ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i),
                                                                   kUntouched);
            // The caller's bank is 1; the far form takes the stream's own bank in C and its
            // address in HL.
            m.map_bank(1);
            m.ctx()->c = s.bank;
            m.set_hl(s.address);
            m.set_de(guest::map_buffer);
            ASSERT_TRUE(m.call(0x20C1));
            EXPECT_EQ(m.hl(), s.address + s.length - 1) << "the end byte of the stream";
            size_t wrong = 0;
            // The counter moves only on a mismatch, so it ends as the full number of wrong bytes
            // while just the first four are printed.
            for (size_t i = 0; i < s.expanded.size(); ++i)
                if (m.peek(static_cast<uint16_t>(guest::map_buffer + i)) != s.expanded[i] && wrong++ < 4)
                    ADD_FAILURE() << "byte " << i << ": " << int(m.peek(static_cast<uint16_t>(guest::map_buffer + i)))
                                  << ", source " << int(s.expanded[i]);
            EXPECT_EQ(wrong, 0u);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::map_buffer + s.expanded.size())),
                      kUntouched) << "written past";
        }
    });
}

}  // namespace
}  // namespace guest_test
