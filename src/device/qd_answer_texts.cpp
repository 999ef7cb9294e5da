#include "device/qd_answer_texts.h"

namespace qd {

void ApplyAnswerDecoders(std::string_view, const TAnswerBuffer&, TQDDataArray&, const TLogFn&) {}

}  // namespace qd
