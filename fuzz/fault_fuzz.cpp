// The fault search on plain text: any text gives a fault or none, and its display text.
#include "fuzz_support.h"
#include "groupware/answer_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const groupware::Fault fault = groupware::ParseFault(fuzz::AsText(data, size));
  fuzz::Check(fault.code != 0 || fault.message.empty(), "no fault has no message");
  for (const char* level : {"", "22"}) groupware::FaultDisplayText(fault, level);
  return 0;
}
