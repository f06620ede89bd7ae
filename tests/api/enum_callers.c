/* Calls of the C interface with enum values no enumerator has: C converts
 * any int to an enum type, so a C caller may pass them, which a C++ test
 * cannot write without undefined behaviour of its own. */
#include "enum_callers.h"

oxv_error output_name_in_form(oxv_archive* archive, int form, const char** name) {
    return oxv_archive_output_name(archive, (oxv_name_form)form, name);
}

oxv_error extract_file_in_form(oxv_archive* archive, const oxv_directory* directory, int form) {
    return oxv_archive_extract_file(archive, directory, (oxv_name_form)form, NULL);
}

oxv_error name_in_mode(const oxv_header* header, int mode, int form, char** name) {
    return oxv_entry_name_utf8(header, (oxv_name_mode)mode, (oxv_name_form)form, name);
}

oxv_error set_replacement_to(oxv_archive* archive, int policy) {
    return oxv_archive_set_replacement(archive, (oxv_replacement)policy);
}
