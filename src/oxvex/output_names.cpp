/*
 * Builds the host name an extracted entry is created under, by way of the library's extraction
 * directory.
 */
#include "output_names.hpp"

std::string created_name(const oxv::entry_header& header, oxv::name_form form, const entry_naming& naming) {
    return oxv::extraction_directory::output_name(header, form, naming.mode);
}
