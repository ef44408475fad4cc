// A stand-in for the main program in the updater's tests. With "--sleep" it
// waits (at most two minutes) until it is ended; without, it notes in
// started.txt beside itself that it was started, and in which folder.

#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc > 1 && std::string(argv[1]) == "--sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(120));
        return 0;
    }
    char exe[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return 1;
    std::string dir(exe, static_cast<size_t>(length));
    dir.erase(dir.rfind('/'));
    char cwd[PATH_MAX] = {};
    if (!getcwd(cwd, sizeof cwd))
        return 1;
    std::ofstream(dir + "/started.txt") << "started in " << cwd << "\n";
    return 0;
}
