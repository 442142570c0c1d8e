"""The mechanics of the lodrix module against the runtime's test server
(LodrixTest.Calculator), registered by lodrix-regsvr in a registry file of this test."""

import datetime
import decimal
import os
import subprocess
import tempfile
import threading
import unittest

import lodrix

REGSVR = os.environ.get("LODRIX_REGSVR")
TEST_SERVER = os.environ.get("LODRIX_TEST_SERVER")

DISP_E_BADPARAMCOUNT = 0x8002000E
DISP_E_TYPEMISMATCH = 0x80020005
DISP_E_OVERFLOW = 0x8002000A
E_FAIL = 0x80004005
E_UNEXPECTED = 0x8000FFFF
REGDB_E_CLASSNOTREG = 0x80040154
RPC_E_WRONG_THREAD = 0x8001010E

_registry_dir = None


def setUpModule():
    global _registry_dir
    if not REGSVR or not TEST_SERVER:
        raise unittest.SkipTest("LODRIX_REGSVR and LODRIX_TEST_SERVER name the registration "
                                "tool and the test server")
    _registry_dir = tempfile.TemporaryDirectory()
    registry = os.path.join(_registry_dir.name, "registry")
    subprocess.run([REGSVR, "--registry", registry, TEST_SERVER], check=True,
                   stdout=subprocess.DEVNULL)
    os.environ["LODRIX_REGISTRY"] = registry


def tearDownModule():
    if _registry_dir:
        _registry_dir.cleanup()


class CalculatorTest(unittest.TestCase):
    def setUp(self):
        self.calc = lodrix.Dispatch("LodrixTest.Calculator")

    def test_property_get_and_put(self):
        self.assertEqual(self.calc.Name, "calculator")
        self.calc.Name = "abacus"
        self.assertEqual(self.calc.Name, "abacus")
        # Names match without regard to case, as automation matches them.
        self.assertEqual(self.calc.name, "abacus")

    def test_text_crosses_whole(self):
        # Beyond the BMP, a lone surrogate, U+0000 inside, a byte order mark at the start.
        for text in ["Grüße 季度 \U0001F4E7", "a\ud800b", "x\x00y", "\ufeffbom", ""]:
            with self.subTest(text=text):
                self.calc.Name = text
                self.assertEqual(self.calc.Name, text)

    def test_method_call(self):
        self.assertEqual(self.calc.Add(2, 3), 5)
        self.assertEqual(self.calc.add(-2, 3), 1)
        self.assertTrue(callable(self.calc.Add))
        self.assertIn("ICalculator.Add", repr(self.calc.Add))

    def test_method_argument_faults(self):
        with self.assertRaises(lodrix.DispatchError) as caught:
            self.calc.Add(1)
        self.assertEqual(caught.exception.hresult, DISP_E_BADPARAMCOUNT)
        with self.assertRaises(lodrix.DispatchError) as caught:
            self.calc.Add("two", 3)
        self.assertEqual(caught.exception.hresult, DISP_E_TYPEMISMATCH)
        with self.assertRaises(TypeError):
            self.calc.Add(a=1, b=2)

    def test_indexed_property_called_or_indexed(self):
        self.assertEqual(self.calc.Item(3), 30)
        self.assertEqual(self.calc.Item[4], 40)
        # The index is optional: left out, the member sees the "missing" marker.
        self.assertEqual(self.calc.Item(), 0)
        with self.assertRaises(lodrix.DispatchError) as caught:
            self.calc.Item(10)
        self.assertEqual(str(caught.exception), "List index out of bounds (10)")
        with self.assertRaises(TypeError):
            self.calc.Add[1]

    def test_objects_in_results_are_wrapped(self):
        child = self.calc.Child
        self.assertIsInstance(child, lodrix.DispatchObject)
        self.assertEqual(child.Add(20, 22), 42)
        self.assertEqual(child.Child.Name, "calculator")
        self.assertNotEqual(child, self.calc)
        self.assertIn("ICalculator", repr(child))

    def test_identity_follows_the_object(self):
        echoed = self.calc.Echo(self.calc)
        self.assertIsNot(echoed, self.calc)
        self.assertEqual(echoed, self.calc)
        self.assertEqual(hash(echoed), hash(self.calc))
        self.assertIs(lodrix.Dispatch(self.calc), self.calc)
        self.assertEqual(len({self.calc, echoed, self.calc.Child}), 2)

    def test_dir_lists_members_from_type_information(self):
        names = dir(self.calc)
        for member in ["Name", "Add", "Fail", "FailWithCode", "Item", "Child", "Epoch",
                       "Enabled", "Mode", "Echo"]:
            self.assertIn(member, names)
        self.assertEqual(names.count("Name"), 1)  # get and put share the name
        self.assertIn("_get", names)

    def test_dates(self):
        self.assertEqual(self.calc.Epoch, datetime.datetime(1900, 1, 1, 12, 0))
        self.assertEqual(self.calc._get("Epoch", date_as_float=True), 2.5)

    def test_boolean_and_enumeration_properties(self):
        self.assertIs(self.calc.Enabled, True)
        self.calc.Enabled = False
        self.assertIs(self.calc.Enabled, False)
        self.calc.Enabled = 1
        self.assertIs(self.calc.Enabled, True)
        self.assertEqual(self.calc.Mode, 0)
        self.calc.Mode = 1
        self.assertEqual(self.calc.Mode, 1)

    def test_values_cross_both_ways(self):
        when = datetime.datetime(2024, 2, 29, 13, 45, 30, 123000)
        cases = [
            (None, None),
            (True, True),
            (False, False),
            (42, 42),
            (-2**31, -2**31),
            (2**31, 2147483648.0),  # beyond 32 bits an int travels as a double
            (1.5, 1.5),
            ("text", "text"),
            (b"\x00\xff\x80", b"\x00\xff\x80"),
            (bytearray(b"ab"), b"ab"),
            (memoryview(b"cd"), b"cd"),
            (decimal.Decimal("12.3456"), decimal.Decimal("12.3456")),
            (decimal.Decimal("-0.00005"), decimal.Decimal("0.0000")),  # rounds half to even
            (when, when),
            (datetime.date(2024, 1, 1), datetime.datetime(2024, 1, 1)),
            (datetime.datetime(1899, 12, 29, 6), datetime.datetime(1899, 12, 29, 6)),
        ]
        for given, expected in cases:
            with self.subTest(given=given):
                result = self.calc.Echo(given)
                self.assertEqual(result, expected)
                self.assertIs(type(result), type(expected))

    def test_aware_datetime_goes_to_local_time(self):
        aware = datetime.datetime(2024, 7, 1, 12, 0, tzinfo=datetime.timezone.utc)
        self.assertEqual(self.calc.Echo(aware), aware.astimezone().replace(tzinfo=None))

    def test_values_without_automation_counterpart(self):
        for value in [2**60, -2**60]:
            with self.assertRaises(OverflowError):
                self.calc.Echo(value)
        with self.assertRaises(OverflowError):
            self.calc.Echo(decimal.Decimal("1e30"))
        with self.assertRaises(TypeError):
            self.calc.Echo(object())
        with self.assertRaises(TypeError):
            self.calc.Echo([1, 2])

    def test_int32_parameters_take_unsigned_32_bit_values(self):
        # A code written the usual way (0x80004005) reaches a 32-bit parameter by its bits.
        with self.assertRaises(lodrix.DispatchError) as caught:
            self.calc.FailWithCode(E_FAIL)
        self.assertEqual(caught.exception.hresult, E_FAIL)
        self.assertEqual(caught.exception.description, "Failed on request")
        with self.assertRaises(OverflowError):
            self.calc.FailWithCode(2**32)
        with self.assertRaises(OverflowError):
            self.calc.Add(2**32, 0)

    def test_failures_raise_dispatch_error(self):
        with self.assertRaises(lodrix.DispatchError) as caught:
            self.calc.Fail("Something broke")
        error = caught.exception
        self.assertIsInstance(error, Exception)
        self.assertEqual(error.description, "Something broke")
        self.assertEqual(str(error), "Something broke")
        self.assertEqual(error.source, "LodrixTest.Calculator")
        self.assertEqual(error.hresult, E_UNEXPECTED)

        with self.assertRaises(lodrix.DispatchError) as caught:
            self.calc.Add(2**31 - 1, 1)
        self.assertEqual(caught.exception.hresult, DISP_E_OVERFLOW)
        self.assertEqual(caught.exception.description, "The sum does not fit")

    def test_unknown_names_are_attribute_errors(self):
        self.assertFalse(hasattr(self.calc, "Subtract"))
        self.assertTrue(hasattr(self.calc, "add"))
        with self.assertRaises(AttributeError):
            self.calc.Subtract = 1
        # Underscore names are Python's own and never reach the object.
        with self.assertRaises(AttributeError):
            self.calc._name
        with self.assertRaises(AttributeError):
            self.calc._private = 1

    def test_put_on_a_member_without_put_is_refused_by_the_object(self):
        for name in ["Child", "Add"]:
            with self.subTest(name=name), self.assertRaises(lodrix.DispatchError):
                setattr(self.calc, name, 1)

    def test_explicit_forms(self):
        self.calc._put("Name", "explicit")
        self.assertEqual(self.calc._get("Name"), "explicit")
        self.assertEqual(self.calc._get("Item", 2), 20)
        self.assertEqual(self.calc._call("Add", 4, 5), 9)
        with self.assertRaises(TypeError):
            self.calc._put("Name")

    def test_objects_answer_only_on_their_thread(self):
        errors = []

        def use():
            try:
                self.calc.Name
            except lodrix.DispatchError as error:
                errors.append(error.hresult)

        thread = threading.Thread(target=use)
        thread.start()
        thread.join()
        self.assertEqual(errors, [RPC_E_WRONG_THREAD])


class ModuleTest(unittest.TestCase):
    def test_unregistered_class(self):
        with self.assertRaises(lodrix.DispatchError) as caught:
            lodrix.Dispatch("LodrixTest.NoSuchClass")
        self.assertEqual(caught.exception.hresult, REGDB_E_CLASSNOTREG)
        with self.assertRaises(TypeError):
            lodrix.Dispatch(42)

    def test_enumerations_without_lodrix_registered(self):
        # This test's registry holds only the test server: the module still imports, and
        # an enumeration name says why it is missing.
        with self.assertRaises(AttributeError) as caught:
            lodrix.mfMSG
        self.assertIn("not registered", str(caught.exception))
        self.assertIn("Dispatch", dir(lodrix))

    def test_dispatch_error_is_an_ordinary_exception(self):
        import pickle
        error = lodrix.DispatchError("text", 0x80020009, "Some.Class")
        copy = pickle.loads(pickle.dumps(error))
        self.assertEqual((copy.description, copy.hresult, copy.source),
                         ("text", 0x80020009, "Some.Class"))

    def test_date_conversions(self):
        cases = [
            (0.0, datetime.datetime(1899, 12, 30)),
            (2.5, datetime.datetime(1900, 1, 1, 12)),
            (-1.25, datetime.datetime(1899, 12, 29, 6)),
            (45351.75, datetime.datetime(2024, 2, 29, 18)),
        ]
        for number, when in cases:
            with self.subTest(number=number):
                self.assertEqual(lodrix.FromOleDate(number), when)
                self.assertAlmostEqual(lodrix.ToOleDate(when), number, places=9)
        with self.assertRaises(ValueError):
            lodrix.FromOleDate(1e9)


if __name__ == "__main__":
    unittest.main()
