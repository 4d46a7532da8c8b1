/*
 * Settles a call once: the atomic exchange lets one answer through, and the destructor covers
 * silence.
 */
#include "lib/answer.hpp"

namespace moriv::detail {

AnswerOnce::~AnswerOnce() {
    if (!done_.load()) respond_(std::unexpected(std::string("the call was dropped without an answer")));
}

void AnswerOnce::answer(Answer a) {
    if (done_.exchange(true)) return;
    respond_(std::move(a));
}

}  // namespace moriv::detail
