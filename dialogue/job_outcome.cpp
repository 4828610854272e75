#include "dialogue/job_outcome.h"

std::string_view jobOutcomeName(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Confirmed:
            return "confirmed";
        case JobOutcome::Refused:
            return "refused";
        case JobOutcome::Incomplete:
            return "incomplete";
        case JobOutcome::NoAnswer:
            return "no answer";
        case JobOutcome::NotSent:
            return "not sent";
        case JobOutcome::PortLost:
            return "port lost";
    }
    return "unknown";
}
