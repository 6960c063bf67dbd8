// A KA9Q tree in the test's working directory: root "nos" with its queue,
// and helpers for local groups, their pointer and mailto files and articles.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.h"
#include "support/fake_host.h"

class NewsTreeTest : public HostTest {
protected:
    static constexpr const char* kQueue = "nos/mqueue/";
    static constexpr const char* kAddressLine = "To: G From: N Reply-To: P\r\n";

    void StartCase() override {
        HostTest::StartCase();
        settings.ka9q = "nos";
        settings.userAddress = "me@host";
        std::filesystem::create_directories(workDir / kQueue);
        keyboard.keys = {'x'};   // ends the error screen's countdown at once
    }

    // A group directory with its pointer and mailto files.
    void Group(const std::string& directory, const std::string& pointer,
               const std::string& mailto = std::string(kAddressLine) + "R1\r\n") {
        WriteFile(directory + "/pointer", pointer);
        WriteFile(directory + "/mailto", mailto);
    }

    void Article(const std::string& directory, int number, const std::string& subject) {
        WriteFile(
            directory + "/" + std::to_string(number),
            "Path: a!b\r\nFrom: u@h\r\nSubject: " + subject + "\r\n\r\nbody " + subject + "\r\n");
    }

    void NewsPointer(const std::string& lines) { WriteFile("nos/news/pointer", lines); }

    // Every name in the queue directory, temporary files included, sorted.
    std::vector<std::string> QueueNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(workDir / kQueue)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Queued(const std::string& name) const { return ReadFile(kQueue + name); }
};
