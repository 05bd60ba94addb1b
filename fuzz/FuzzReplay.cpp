// The main of a fuzz target built with the normal compiler: LLVMFuzzerTestOneInput once on each
// file named, and on each file of a folder named, in name order, as libFuzzer replays a corpus.
// The tests run it over the target's seeds, so that every target builds with the program and its
// seeds still go through it; a reader that crashes or traps on one fails the test. The target runs
// under a HOME and XDG folders of its own, never the user's, in a child process: the folder goes
// at the end however the child ended, a crash too.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files of `argument` (itself, or the regular files of a folder), in name order.
std::vector<fs::path> Inputs(const fs::path& argument)
{
    if (!fs::is_directory(argument))
        return {argument};
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(argument))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Replays every input named; 0 when each was read and replayed.
int Replay(int argc, char** argv, const std::string& home)
{
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const fs::path folder = fs::path(home) / name;
        fs::create_directory(folder);
        setenv(name, folder.c_str(), 1);
    }
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);

    int status = 0;
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::vector<fs::path> files = Inputs(argv[i]);
        if (files.empty()) {
            std::fprintf(stderr, "replay: no input in %s\n", argv[i]);
            status = 1;
        }
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "replay: %s cannot be read\n", file.c_str());
                status = 1;
                continue;
            }
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // Named before it runs, so that a crash's output names the input.
            std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs\n", replayed);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file-or-folder...\n", argv[0]);
        return 2;
    }
    std::string home = (fs::temp_directory_path() / "lumo-fuzz-replay.XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::perror("replay: no folder for HOME");
        return 1;
    }
    // The child replays; this process, which runs nothing of the target, removes the folder
    // whatever became of it and ends as it did.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        return Replay(argc, argv, home);
    int status = 0;
    if (child < 0)
        std::perror("replay: no child process");
    else
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    if (child < 0)
        return 1;
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "replay: ended by signal %d\n", WTERMSIG(status));
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
