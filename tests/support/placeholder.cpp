// Test support library; the fixtures land beside this file.
namespace tallivex_test {}
