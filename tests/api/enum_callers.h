/* enum_callers.c: the C interface called with any int as an enum value. */
#ifndef OXV_TESTS_ENUM_CALLERS_H
#define OXV_TESTS_ENUM_CALLERS_H

#include "oxv/oxv.h"

#ifdef __cplusplus
extern "C" {
#endif

oxv_error output_name_in_form(oxv_archive* archive, int form, const char** name);
oxv_error extract_file_in_form(oxv_archive* archive, const oxv_directory* directory, int form);
oxv_error name_in_mode(const oxv_header* header, int mode, int form, char** name);
oxv_error set_replacement_to(oxv_archive* archive, int policy);

#ifdef __cplusplus
}
#endif

#endif
