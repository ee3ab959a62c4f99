// A scratch directory per test, made current while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class ScratchDir {
public:
    ScratchDir() {
        namespace fs = std::filesystem;
        std::random_device rd;
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = std::string("kestrune-") + (info ? info->name() : "test") + "-" + std::to_string(rd());
        path_ = fs::temp_directory_path() / leaf;
        fs::create_directories(path_);
        saved_ = fs::current_path();
        fs::current_path(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string str() const { return path_.string(); }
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
