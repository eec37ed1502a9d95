/*
 * Decides, before anything is run, whether a plan must be turned down, and says why in one
 * sentence; an empty string means go ahead. Refusal works from the plan's own refusal through
 * unreadable inputs, existing outputs and inputs that are lists to outputs that are also inputs,
 * and the first reason found is returned. AllInputs gathers the paths that the last two checks
 * work on.
 */
#include "Refusals.h"

#include "common/FileIo.h"
#include "common/ListFiles.h"

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace converter {

namespace {

// Every file ffmpeg will read: the inputs and the movies named by concat lists.
std::vector<std::string> AllInputs(const Plan& plan) {
    std::vector<std::string> inputs;
    for (const InputFile& input : plan.inputs)
        inputs.push_back(input.path);
    for (const std::string& list : plan.concatLists()) {
        std::string text;
        try {
            const Bytes bytes = ReadBytes(list);
            text.assign(bytes.begin(), bytes.end());
        } catch (const FormatError&) {
            continue; // ffmpeg says why it cannot read the list
        }
        // Names in a list count from the list's own folder: "a.mp4" in /work/list.txt is
        // /work/a.mp4.
        const fs::path base = fs::path(list).parent_path();
        for (const std::string& p : ConcatListPaths(text))
            inputs.push_back(fs::path(p).is_absolute() ? p : (base / p).string());
    }
    return inputs;
}

} // namespace

std::string ListRefusal(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        // ListKindOfFile gives "" for a file that is no list; otherwise its words go into the
        // message.
        if (const std::string kind = ListKindOfFile(file); !kind.empty())
            return file + " is " + kind + ", not a video";
    }
    return {};
}

std::string Refusal(const Plan& plan) {
    if (!plan.refusal.empty())
        return plan.refusal;
    for (const std::string& input : plan.fileInputs()) {
        std::error_code ec;
        // Readable alone is not enough: a folder or a pipe is refused too.
        if (!fs::is_regular_file(input, ec) || ::access(input.c_str(), R_OK) != 0)
            return "cannot read the input " + input;
    }
    const std::vector<std::string> outputs = plan.outputPaths();
    for (const std::string& output : outputs) {
        std::error_code ec;
        if (plan.noOverwrite && fs::exists(output, ec))
            return output + " exists already";
    }
    const std::vector<std::string> inputs = AllInputs(plan);
    // A file that names others is not read, nor what it names: only the
    // join's own list names the movies it joins.
    const std::vector<std::string> lists = plan.concatLists();
    // The plan's own concat lists are taken out, since ListRefusal would turn them down; the
    // movies they name stay in.
    std::vector<std::string> media;
    for (const std::string& input : inputs) {
        if (std::find(lists.begin(), lists.end(), input) == lists.end())
            media.push_back(input);
    }
    if (const std::string why = ListRefusal(media); !why.empty())
        return why;
    // Compared with all inputs, the lists included, because opening an output for writing would
    // destroy a file still to be read.
    for (const std::string& output : outputs) {
        for (const std::string& input : inputs) {
            if (SameFile(output, input))
                return "refusing to write " + output + ": it is also an input";
        }
    }
    return {};
}

} // namespace converter
