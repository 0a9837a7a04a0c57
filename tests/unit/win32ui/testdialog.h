// The ids of the test's own dialog template.
#define IDD_TEST 200
#define IDC_TEST_EDIT 201
#define IDC_TEST_CHECK 202
#define IDC_TEST_NUMBER 203
#define IDC_TEST_LEAVE 204
