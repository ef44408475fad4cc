// Stands in for vornlex-xlsread in the reader's tests: it misbehaves the way
// a reading program hit by a damaged file can. The name of the file it is
// given says how.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 3)
        return 64;
    // "sheet <index> <file> [<columns>]" or "sheets <file>".
    const char* file = std::strcmp(argv[1], "sheet") == 0 && argc >= 4 ? argv[3] : argv[argc - 1];
    if (std::strstr(file, "crash")) {
        std::fputs("VXLS 1\n", stdout);
        std::fflush(stdout);
        std::abort();
    }
    if (std::strstr(file, "hang")) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (std::strstr(file, "partial")) {
        // Stops in the middle of its answer, as a killed process would.
        std::fputs("VXLS 1\nS\t0\t3\t2\tSheet1\nC\t0\t0\ts\t条形码\nC\t1\t0\ts\t00", stdout);
        return 0;
    }
    if (std::strstr(file, "nonsense")) {
        std::fputs("PK\x03\x04 this is not an answer\nE\n", stdout);
        return 0;
    }
    if (std::strstr(file, "outside")) {
        // A cell outside the sheet's own dimensions.
        std::fputs("VXLS 1\nS\t0\t1\t1\tSheet1\n", stdout);
        if (std::strcmp(argv[1], "sheet") == 0)
            std::fputs("C\t5\t0\ts\tx\n", stdout);
        std::fputs("E\n", stdout);
        return 0;
    }
    if (std::strstr(file, "flood")) {
        // One long text over and over, as a damaged string table can make
        // the real program answer; ends when the reader stops listening.
        std::fputs("VXLS 1\nS\t0\t65536\t256\tSheet1\n", stdout);
        static char line[8200];
        std::memset(line, 'x', sizeof line);
        std::memcpy(line, "C\t0\t0\ts\t", 9);
        line[sizeof line - 1] = '\n';
        while (std::fwrite(line, 1, sizeof line, stdout) == sizeof line) {
        }
        return 0;
    }
    if (std::strstr(file, "infinite")) {
        std::fputs("VXLS 1\nS\t0\t1\t1\tSheet1\n", stdout);
        if (std::strcmp(argv[1], "sheet") == 0)
            std::fputs("C\t0\t0\td\tinf\n", stdout);
        std::fputs("E\n", stdout);
        return 0;
    }
    if (std::strstr(file, "exit")) {
        std::fputs("VXLS 1\n", stdout);
        return 1;
    }
    return 64;
}
