// An SFTP server that answers listings as a hostile one would, run by the test sshd as its "sftp"
// subsystem: `hostile-sftp MODE` speaks SFTP 3 on its standard input and output.
//   endless  every READDIR gets 100 more names, never the end of the listing
//   drip     every READDIR gets one name after 100 ms, never the end of the listing
//   names    one READDIR answer of names no folder can hold beside good ones, then the end;
//            other requests fail with a status text of escape sequences and invalid bytes
//   trickle  every file is 1 MiB and every READ gets one byte after 50 ms
// Anything else it is asked fails with a plain status.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

bool read_exact(std::string& out, std::size_t n) {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(0, out.data() + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void put_u32(std::string& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
}
void put_str(std::string& b, const std::string& s) {
    put_u32(b, static_cast<std::uint32_t>(s.size()));
    b += s;
}
std::uint32_t get_u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

bool send(std::uint8_t type, const std::string& body) {
    std::string p;
    put_u32(p, static_cast<std::uint32_t>(body.size() + 1));
    p.push_back(static_cast<char>(type));
    p += body;
    std::size_t done = 0;
    while (done < p.size()) {
        ssize_t w = ::write(1, p.data() + done, p.size() - done);
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

std::string status(std::uint32_t id, std::uint32_t code, const std::string& text) {
    std::string b;
    put_u32(b, id);
    put_u32(b, code);
    put_str(b, text);
    put_str(b, "");
    return b;
}

// A NAME answer; every entry is a folder-less file with permissions only.
std::string names(std::uint32_t id, const std::vector<std::string>& list) {
    std::string b;
    put_u32(b, id);
    put_u32(b, static_cast<std::uint32_t>(list.size()));
    for (const auto& n : list) {
        put_str(b, n);
        put_str(b, "-rw-r--r-- 1 u u 0 Jan 1 00:00 " + n);
        put_u32(b, 0x04);  // permissions
        put_u32(b, 0100644);
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::uint64_t counter = 0;
    bool listed = false;
    for (;;) {
        std::string head, body;
        if (!read_exact(head, 4)) return 0;
        std::uint32_t len = get_u32(head, 0);
        if (len == 0 || len > (1u << 20) || !read_exact(body, len)) return 0;
        const auto type = static_cast<std::uint8_t>(body[0]);
        const std::uint32_t id = get_u32(body, 1);
        bool ok = true;
        // Files exist only for the trickling reads.
        const int op = mode == "trickle" || (type != 17 && type != 8 && type != 3 && type != 5) ? type : 0;
        switch (op) {
            case 1: {  // INIT
                std::string v;
                put_u32(v, 3);
                ok = send(2, v);
                break;
            }
            case 11: {  // OPENDIR
                std::string h;
                put_u32(h, id);
                put_str(h, "dir");
                ok = send(102, h);
                break;
            }
            case 12: {  // READDIR
                if (mode == "endless") {
                    std::vector<std::string> list;
                    for (int i = 0; i < 100; ++i) list.push_back("entry-" + std::to_string(counter++));
                    ok = send(104, names(id, list));
                } else if (mode == "drip") {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    ok = send(104, names(id, {"drop-" + std::to_string(counter++)}));
                } else if (!listed) {
                    listed = true;
                    ok = send(104, names(id, {"good.txt", "", ".", "..", "a/b", "../../etc/passwd",
                                              std::string("nul\0tail", 8), "esc\x1b[31mred", "bell\a", "line\nbreak",
                                              "del\x7f",
                                              "c1\xc2\x9b"
                                              "31m",
                                              "Привет.md", "bytes\xff.bin"}));
                } else {
                    ok = send(101, status(id, 1, "end of file"));
                }
                break;
            }
            case 17:   // STAT
            case 8: {  // FSTAT
                std::string a;
                put_u32(a, id);
                put_u32(a, 0x01 | 0x04);  // size, permissions
                put_u32(a, 0);
                put_u32(a, 1u << 20);
                put_u32(a, 0100644);
                ok = send(105, a);
                break;
            }
            case 3: {  // OPEN
                std::string h;
                put_u32(h, id);
                put_str(h, "file");
                ok = send(102, h);
                break;
            }
            case 5: {  // READ
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::string d;
                put_u32(d, id);
                put_str(d, "t");
                ok = send(103, d);
                break;
            }
            case 4:  // CLOSE
                ok = send(101, status(id, 0, ""));
                break;
            default:
                // A status text meant for a terminal, not for people.
                ok = send(101, status(id, 2, mode == "names" ? "gone\x1b[2J\x07 \xff" : "not here"));
                break;
        }
        if (!ok) return 0;
    }
}
