#pragma once

// What a caller of the main window learns of the dialogue with the terminal, as values: how
// each job ended, the writes a gather asks for, and the differences it does not write. The
// batch commands drive the hidden window with it; nothing is read back from displayed texts.
//
// Threads: every call comes on the window thread, inside the step that produced it.

#include <string>

#include "dialogue/job.h"
#include "dialogue/job_outcome.h"
#include "model/form_binding.h"

class DialogueObserver {
public:
    virtual ~DialogueObserver() = default;

    // A job has ended, after its completion step and its log line.
    virtual void JobFinished(const Job& job, const JobResult& result) {
        (void)job;
        (void)result;
    }
    // A confirmed query's answer (signal, SIM state, version), before its JobFinished.
    virtual void QueryAnswered(const Job& job, const std::string& answer) {
        (void)job;
        (void)answer;
    }
    // A "Load" readout has been shown in the forms.
    virtual void FormFilled() {}
    // A write the gather asks for. True when the observer sends it itself: it is then not
    // queued.
    virtual bool TakeWrite(const WriteRequest& write) {
        (void)write;
        return false;
    }
    // The same, told whether the write follows from another row's selection; by default the
    // observer does not tell the two apart.
    virtual bool TakeReviewedWrite(const WriteRequest& write, bool derived) {
        (void)derived;
        return TakeWrite(write);
    }
    // A difference the gather does not write.
    virtual void WriteSkipped(const SkippedWrite& skipped) { (void)skipped; }
    // The gather of a file load has ended (after every TakeWrite and WriteSkipped of it).
    virtual void LoadGathered() {}
    // The file chosen for a load could not be read; nothing was queued.
    virtual void LoadFailed(const std::string& reason) { (void)reason; }
    // A readout that writes may follow has been kept in the history: `ok` with the file's
    // path, or not with the reason.
    virtual void ReadoutKept(bool ok, const std::string& pathOrReason) {
        (void)ok;
        (void)pathOrReason;
    }
    // The save readout's listing has been written to `path` (or could not be).
    virtual void ConfigurationFileWritten(const std::string& path, bool written) {
        (void)path;
        (void)written;
    }
};
