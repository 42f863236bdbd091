/*
 * Rethrows the stored exception to sort it: EAbort gives an empty message, a standard exception
 * its what().
 */
#include "app/ExceptionHandling.h"

#include "runtime/Exception.h"

std::string ExceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return {};
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}
