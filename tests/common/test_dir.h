// The one scratch directory helper of the tests: a fresh directory below the
// system's temporary folder, removed with everything in it when the helper
// ends. By default it is also the current directory meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class ScratchDir {
public:
    // Enter: the directory is current while the helper lives. Stay: the
    // current directory is left alone (tests that run the player beside it).
    enum Mode { Enter, Stay };

    explicit ScratchDir(Mode mode = Enter) {
        namespace fs = std::filesystem;
        std::random_device rd;
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? info->name() : "test";
        // A parameterised test's name ("Case/3") would make a folder inside a
        // folder, and only the inner one would go.
        for (char &c : name)
            if (c == '/' || c == '\\') c = '-';
        std::string leaf = std::string("kestrune-") + name + "-" + std::to_string(rd());
        path_ = fs::temp_directory_path() / leaf;
        fs::create_directories(path_);
        if (mode == Enter) {
            saved_ = fs::current_path();
            fs::current_path(path_);
        }
    }
    ~ScratchDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!saved_.empty()) fs::current_path(saved_, ec);
        // Tests take permissions away to make opens fail; give them back so
        // that everything can be removed.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::error_code ignored;
            if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string str() const { return path_.string(); }
    // The full name of `rel` below the scratch directory (nothing is written).
    std::string file(const std::string &rel) const { return (path_ / rel).string(); }
    // Writes `data` to `rel` below the scratch directory; returns its full name.
    std::string write(const std::string &rel, const std::string &data) const {
        auto p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << data;
        return p.string();
    }

private:
    std::filesystem::path path_;
    std::filesystem::path saved_;
};
