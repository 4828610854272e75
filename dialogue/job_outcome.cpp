#include "dialogue/job_outcome.h"

std::string_view JobOutcomeName(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::CONFIRMED:
            return "confirmed";
        case JobOutcome::REFUSED:
            return "refused";
        case JobOutcome::INCOMPLETE:
            return "incomplete";
        case JobOutcome::LISTING_CUT:
            return "listing cut";
        case JobOutcome::NO_ANSWER:
            return "no answer";
        case JobOutcome::NOT_SENT:
            return "not sent";
        case JobOutcome::PORT_LOST:
            return "port lost";
    }
    return "unknown";
}
