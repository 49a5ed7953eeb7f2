-- Demo data for a fresh database made from db/schema.sql: two branches,
-- 120 dental and 120 optical patients, a few records with matching
-- balances, lens and frame stock, dental supplies and expenses.
-- Accounts and the release row are added by scripts/run_demo.sh.
-- Dates are relative to the day of loading, so the day lists and the month
-- summary have something to show right away.

SET NAMES utf8mb4 COLLATE utf8mb4_general_ci;

INSERT INTO branches (branch) VALUES ('Main Branch'), ('North Branch');

-- Dental patients 1..120. Names come from two lists walked at different
-- strides (every pair differs); the first 12 first names are women.
INSERT INTO patientinfo (PatientID, name, nickname, sex, birthdate, age, nationality,
                         occupation, homeaddress, mobilenumber, telephonenumber,
                         emailaddress, chiefcomplaint, remarks, package, ortho, branch,
                         dentalChart)
WITH RECURSIVE seq (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 120),
people AS (
  SELECT n,
         n MOD 24 AS f,
         (n * 7 + (n DIV 24) * 5 + 3) MOD 24 AS l,
         DATE '1948-01-01' + INTERVAL ((n * 7919) MOD 23000) DAY AS born
  FROM seq
)
SELECT n,
       CONCAT(ELT(f + 1, 'Maria', 'Ana', 'Liza', 'Carmela', 'Josefa', 'Rosario', 'Teresa',
                  'Cristina', 'Angelica', 'Patricia', 'Lourdes', 'Isabel', 'Jose', 'Juan',
                  'Miguel', 'Antonio', 'Ramon', 'Carlos', 'Eduardo', 'Fernando', 'Gabriel',
                  'Rafael', 'Andres', 'Ricardo'),
              ' ',
              ELT(l + 1, 'Santos', 'Reyes', 'Cruz', 'Bautista', 'Garcia', 'Mendoza', 'Torres',
                  'Flores', 'Villanueva', 'Ramos', 'Castillo', 'Aquino', 'Navarro', 'Dizon',
                  'Salazar', 'Lim', 'Tan', 'Domingo', 'Pascual', 'Soriano', 'Marquez',
                  'Valdez', 'Peña', 'Ocampo')),
       ELT(f + 1, 'Mia', 'Annie', 'Liz', 'Mela', 'Josie', 'Rose', 'Tess', 'Tina', 'Gel',
           'Pat', 'Lou', 'Belle', 'Pepe', 'Jun', 'Migs', 'Tony', 'Mon', 'Caloy', 'Ed',
           'Andoy', 'Gab', 'Paeng', 'Andy', 'Ricky'),
       IF(f < 12, 'Female', 'Male'),
       born,
       TIMESTAMPDIFF(YEAR, born, CURDATE()),
       ELT(1 + n MOD 10, 'Filipino', 'Filipino', 'Filipino', 'Filipino', 'Filipino',
           'Filipino', 'Filipino', 'American', 'Japanese', 'Korean'),
       ELT(1 + n MOD 9, 'Teacher', 'Engineer', 'Nurse', 'Student', 'Accountant', 'Driver',
           'Vendor', 'Retired', NULL),
       CONCAT(1 + (n * 13) MOD 200, ' ',
              ELT(1 + n MOD 6, 'Rizal Street', 'Mabini Avenue', 'Bonifacio Road',
                  'Luna Street', 'Del Pilar Street', 'Aguinaldo Highway'), ', ',
              ELT(1 + n MOD 4, 'San Isidro', 'Poblacion', 'Santa Cruz', 'Malabon Heights')),
       CONCAT('09', 17 + n MOD 3, LPAD((n * 7919 * 13 + 4512037) MOD 10000000, 7, '0')),
       CONCAT('(02) 8', LPAD((n * 3571) MOD 1000, 3, '0'), '-', LPAD((n * 97) MOD 10000, 4, '0')),
       LOWER(CONCAT(ELT(f + 1, 'maria', 'ana', 'liza', 'carmela', 'josefa', 'rosario',
                        'teresa', 'cristina', 'angelica', 'patricia', 'lourdes', 'isabel',
                        'jose', 'juan', 'miguel', 'antonio', 'ramon', 'carlos', 'eduardo',
                        'fernando', 'gabriel', 'rafael', 'andres', 'ricardo'),
                    '.', n, '@example.com')),
       ELT(1 + n MOD 7, 'Toothache', 'Cleaning', 'Braces consultation', 'Tooth extraction',
           'Sensitive teeth', 'Check-up', 'None'),
       'None',
       IF(n MOD 4 = 0, 'Ortho package', 'None'),
       IF(n MOD 4 = 0, 'O', 'N-O'),
       CASE WHEN n MOD 6 = 0 THEN 'Main Branch/North Branch'
            WHEN n MOD 2 = 1 THEN 'Main Branch'
            ELSE 'North Branch' END,
       NULL
FROM people;

-- Optical patients 1..120, with other strides so the two registries differ.
INSERT INTO opticalPatientInfo (PatientID, name, nickname, sex, birthdate, age, nationality,
                                occupation, homeaddress, mobilenumber, telephonenumber,
                                emailaddress, chiefcomplaint, remarks, package, branch)
WITH RECURSIVE seq (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 120),
people AS (
  SELECT n,
         (n * 5 + 3) MOD 24 AS f,
         (n * 11 + (n DIV 24) * 7 + 5) MOD 24 AS l,
         DATE '1945-06-15' + INTERVAL ((n * 6271) MOD 24000) DAY AS born
  FROM seq
)
SELECT n,
       CONCAT(ELT(f + 1, 'Elena', 'Gloria', 'Marites', 'Corazon', 'Luz', 'Divina', 'Nora',
                  'Rowena', 'Jocelyn', 'Aileen', 'Katrina', 'Sofia', 'Pedro', 'Mario',
                  'Roberto', 'Danilo', 'Ernesto', 'Rogelio', 'Alfredo', 'Benjamin', 'Noel',
                  'Paolo', 'Marco', 'Leandro'),
              ' ',
              ELT(l + 1, 'De Leon', 'Gonzales', 'Rivera', 'Aguilar', 'Fernandez', 'Castro',
                  'Morales', 'Manalo', 'Gutierrez', 'Ilagan', 'Mercado', 'Robles', 'Samson',
                  'Tolentino', 'Umali', 'Vergara', 'Yap', 'Zamora', 'Lacson', 'Magsaysay',
                  'Panganiban', 'Quiambao', 'Sison', 'Ibañez')),
       ELT(f + 1, 'Lena', 'Glo', 'Tess', 'Cora', 'Lucy', 'Divs', 'Nori', 'Weng', 'Joy',
           'Ai', 'Kat', 'Sophie', 'Peds', 'Mar', 'Bobby', 'Danny', 'Erning', 'Roger',
           'Fred', 'Ben', 'Noy', 'Pao', 'Marky', 'Lean'),
       IF(f < 12, 'Female', 'Male'),
       born,
       TIMESTAMPDIFF(YEAR, born, CURDATE()),
       ELT(1 + n MOD 8, 'Filipino', 'Filipino', 'Filipino', 'Filipino', 'Filipino',
           'Filipino', 'Chinese', 'Australian'),
       ELT(1 + n MOD 8, 'Programmer', 'Clerk', 'Student', 'Farmer', 'Pharmacist',
           'Seaman', 'Retired', NULL),
       CONCAT(1 + (n * 29) MOD 300, ' ',
              ELT(1 + n MOD 5, 'Quezon Boulevard', 'Burgos Street', 'Jacinto Street',
                  'Magallanes Drive', 'Osmena Avenue'), ', ',
              ELT(1 + n MOD 3, 'San Roque', 'Bagong Silang', 'Santo Nino')),
       CONCAT('09', 26 + n MOD 4, LPAD((n * 104729 + 6543217) MOD 10000000, 7, '0')),
       CONCAT('(02) 7', LPAD((n * 211) MOD 1000, 3, '0'), '-', LPAD((n * 89) MOD 10000, 4, '0')),
       LOWER(CONCAT(ELT(f + 1, 'elena', 'gloria', 'marites', 'corazon', 'luz', 'divina',
                        'nora', 'rowena', 'jocelyn', 'aileen', 'katrina', 'sofia', 'pedro',
                        'mario', 'roberto', 'danilo', 'ernesto', 'rogelio', 'alfredo',
                        'benjamin', 'noel', 'paolo', 'marco', 'leandro'),
                    '.', n, '@example.org')),
       ELT(1 + n MOD 6, 'Blurred vision', 'Eye strain', 'New glasses', 'Check-up',
           'Headache when reading', 'Replacement lens'),
       'None',
       'None',
       CASE WHEN n MOD 5 = 0 THEN 'Main Branch/North Branch'
            WHEN n MOD 2 = 1 THEN 'Main Branch'
            ELSE 'North Branch' END
FROM people;

-- Dental records for patients 1..30, one to three each. Patients 1..8 were
-- seen today; the others over the past months. A record stands at one of the
-- branches of its patient.
INSERT INTO TreatmentRecord (treatmentdate, dentist, proce, amountcharged, amountpaid,
                             PatientID, subtotaltobal, branch)
WITH RECURSIVE seq (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 30),
visits AS (
  SELECT s.n, k.k
  FROM seq s
  JOIN (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3) k ON k.k <= 1 + s.n MOD 3
),
priced AS (
  SELECT v.n, v.k, p.branch AS px_branch,
         1 + (v.n + v.k) MOD 7 AS proc_no,
         IF(v.k = 1 AND v.n <= 8,
            CURDATE() + INTERVAL (8 + v.n) HOUR + INTERVAL (v.n * 7) MINUTE,
            CURDATE() - INTERVAL (v.n * 3 + v.k * 11) DAY + INTERVAL (9 + v.k) HOUR) AS stamp
  FROM visits v
  JOIN patientinfo p ON p.PatientID = v.n
),
amounts AS (
  SELECT n, k, px_branch, stamp,
         ELT(proc_no, 'Oral prophylaxis', 'Tooth extraction', 'Composite filling',
             'Braces adjustment', 'Root canal treatment', 'Consultation', 'Payment') AS proce,
         ELT(proc_no, 1500, 800, 1200, 1000, 6000, 500, 0) + 0.0 AS charged,
         CASE WHEN proc_no = 7 THEN 500.0
              WHEN k MOD 3 = 0 THEN ELT(proc_no, 1500, 800, 1200, 1000, 6000, 500, 0) + 0.0
              WHEN k MOD 3 = 1 THEN ROUND(ELT(proc_no, 1500, 800, 1200, 1000, 6000, 500, 0) / 2, 2)
              ELSE 0.0 END AS paid
  FROM priced
)
SELECT stamp,
       IF(n MOD 2 = 0, 'Dr. Mendoza', 'Dr. Villanueva'),
       proce, charged, paid, n, ROUND(charged - paid, 2),
       IF(px_branch LIKE '%/%', IF(k MOD 2 = 1, 'Main Branch', 'North Branch'), px_branch)
FROM amounts
ORDER BY stamp;

-- Optical records for patients 1..24: an eye examination, then a frame sale
-- and a lens sale (charged, not yet paid) that name stock rows of the
-- branch, and for some a payment.
INSERT INTO opticalTreatmentRecord (treatmentdate, optometrist, proce, amountcharged, amountpaid,
                                    PatientID, subtotaltobal, branch)
WITH RECURSIVE seq (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 24),
visits AS (
  SELECT s.n, p.branch AS px_branch,
         IF(s.n <= 6, CURDATE() + INTERVAL (9 + s.n) HOUR,
            CURDATE() - INTERVAL (s.n * 4) DAY + INTERVAL 10 HOUR) AS stamp,
         IF(p.branch LIKE '%/%', IF(s.n MOD 2 = 1, 'Main Branch', 'North Branch'), p.branch) AS br
  FROM seq s
  JOIN opticalPatientInfo p ON p.PatientID = s.n
),
entries AS (
  SELECT n, stamp, br, 1 AS k, 'Eye examination' AS proce, 500.0 AS charged, 500.0 AS paid FROM visits
  UNION ALL
  SELECT n, stamp + INTERVAL 20 MINUTE, br, 2,
         CONCAT('Buy frame: 1 ', ELT(1 + n MOD 4, 'FR-1001', 'FR-1002', 'FR-2001', 'AX 204')),
         ELT(1 + n MOD 4, 1800, 2200, 2500, 3200) + 0.0, 0.0
  FROM visits
  UNION ALL
  SELECT n, stamp + INTERVAL 25 MINUTE, br, 3,
         CONCAT('Buy lens: 2, Grade: ',
                ELT(1 + n MOD 3, '-1.00 Dsph = -0.50 Dcyl', '-2.00 Dsph = -0.00 Dcyl',
                    '+1.00 Dsph = -0.50 Dcyl'),
                ' Type: Single Vision ', ELT(1 + n MOD 2, 'Multicoated', 'Blue')),
         2 * ELT(1 + n MOD 2, 1200, 1500) + 0.0, 0.0
  FROM visits
  UNION ALL
  SELECT n, stamp + INTERVAL 40 MINUTE, br, 4, 'Payment', 0.0, 1000.0
  FROM visits WHERE n MOD 3 = 0
)
SELECT stamp, IF(n MOD 2 = 0, 'Opt. Ramos', 'Opt. Cabrera'), proce, charged, paid, n,
       IF(proce LIKE 'Buy %', charged, ROUND(charged - paid, 2)), br
FROM entries
ORDER BY stamp, k;

-- Balances: one row per patient with records, equal to the sum of the
-- effects of those records.
INSERT INTO PatientBalances (PatientID, balance)
SELECT PatientID, SUM(subtotaltobal) FROM TreatmentRecord GROUP BY PatientID;

INSERT INTO opticalPatientBalances (PatientID, balance)
SELECT PatientID, SUM(subtotaltobal) FROM opticalTreatmentRecord GROUP BY PatientID;

-- Lens stock: every type with three coatings, four spheres and two
-- cylinders in both branches (an addition of 1.50 for the two types that
-- take one), plus a few "Blue, Photochromic" lenses.
INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch)
SELECT CONCAT(t.lens, ' ', c.coating),
       CONCAT(s.sphere, ' Dsph = ', y.cyl, ' Dcyl', IF(t.lens = 'Single Vision', '', ' Add 1.50')),
       (t.q + c.q * 3 + s.q * 5 + y.q * 7 + b.q) MOD 13,
       t.price + c.extra,
       b.branch
FROM (SELECT 'Single Vision' AS lens, 800.0 AS price, 1 AS q
      UNION ALL SELECT 'Double Vision', 1800.0, 2
      UNION ALL SELECT 'Progressive', 3500.0, 3) t
CROSS JOIN (SELECT 'Uncoated' AS coating, 0.0 AS extra, 0 AS q
            UNION ALL SELECT 'Multicoated', 400.0, 1
            UNION ALL SELECT 'Blue', 700.0, 2) c
CROSS JOIN (SELECT '-0.00' AS sphere, 0 AS q UNION ALL SELECT '-1.00', 1
            UNION ALL SELECT '-2.00', 2 UNION ALL SELECT '+1.00', 3) s
CROSS JOIN (SELECT '-0.00' AS cyl, 0 AS q UNION ALL SELECT '-0.50', 1) y
CROSS JOIN (SELECT 'Main Branch' AS branch, 4 AS q UNION ALL SELECT 'North Branch', 9) b
ORDER BY b.branch, t.q, c.q, s.q, y.q;

INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch) VALUES
  ('Single Vision Blue, Photochromic', '-1.25 Dsph = -0.50 Dcyl', 6, 2600.0, 'Main Branch'),
  ('Progressive Blue, Photochromic', '+2.00 Dsph = -0.00 Dcyl Add 2.00', 2, 5800.0, 'Main Branch'),
  ('Single Vision Photochromic', '-1.50 Dsph = -0.25 Dcyl', 4, 2100.0, 'North Branch'),
  ('Double Vision Photochromic', '-0.50 Dsph = -0.00 Dcyl Add 1.75', 0, 3300.0, 'North Branch');

-- Frame stock, the same frame numbers in both branches as separate rows.
-- "AX 204" shows that a frame number may hold a blank.
INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)
SELECT f.brand, f.framenumber, f.type, (f.q * 3 + b.q) MOD 9, f.price, b.branch
FROM (SELECT 'Lumen' AS brand, 'FR-1001' AS framenumber, 'Full Rim' AS type, 1800.0 AS price, 1 AS q
      UNION ALL SELECT 'Lumen', 'FR-1002', 'Half Rim', 2200.0, 2
      UNION ALL SELECT 'Corvo', 'FR-2001', 'Rimless', 2500.0, 3
      UNION ALL SELECT 'Corvo', 'FR-2002', 'Full Rim', 1500.0, 4
      UNION ALL SELECT 'Astra', 'AX 204', 'Half Rim', 3200.0, 5
      UNION ALL SELECT 'Astra', 'AX 310', 'Full Rim', 2900.0, 6
      UNION ALL SELECT 'Vela', 'VL-77', 'Kids Full Rim', 1200.0, 7
      UNION ALL SELECT 'Vela', 'VL-78', 'Sports Wrap', 2700.0, 8) f
CROSS JOIN (SELECT 'Main Branch' AS branch, 5 AS q UNION ALL SELECT 'North Branch', 2) b
ORDER BY b.branch, f.q;

-- Dental supplies of the whole chain.
INSERT INTO dentalInventory (Items, Note, Quantity, Capital, SRP) VALUES
  ('Examination gloves (box of 100)', 'Medium size', 40, 350.0, 450.0),
  ('Face masks (box of 50)', 'Three-ply', 25, 180.0, 250.0),
  ('Composite resin syringe', 'Shade A2', 12, 950.0, 1300.0),
  ('Local anesthetic cartridges (box of 50)', 'Lidocaine 2%', 8, 1800.0, 2400.0),
  ('Cotton rolls (pack of 1000)', '', 15, 220.0, 300.0),
  ('Orthodontic brackets kit', 'Metal, 20 pieces', 6, 2500.0, 3500.0),
  ('Prophy paste', 'Mint, medium grit', 30, 120.0, 180.0),
  ('Disposable bibs (pack of 125)', 'Blue', 0, 260.0, 350.0);

-- Expenses of both branches: today, earlier this month, last month.
INSERT INTO expenses (expenseDate, purpose, amount, addedBy, branch) VALUES
  (CURDATE(), 'Water delivery', 180.0, 'Front Desk', 'Main Branch'),
  (CURDATE(), 'Courier for lab work', 250.0, 'Front Desk', 'Main Branch'),
  (CURDATE(), 'Cleaning supplies', 420.5, 'Front Desk', 'North Branch'),
  (CURDATE() - INTERVAL 2 DAY, 'Electricity bill', 5600.0, 'Branch Office', 'Main Branch'),
  (CURDATE() - INTERVAL 3 DAY, 'Internet subscription', 1699.0, 'Branch Office', 'North Branch'),
  (CURDATE() - INTERVAL 5 DAY, 'Printer ink', 890.0, 'Front Desk', 'North Branch'),
  (CURDATE() - INTERVAL 1 MONTH, 'Rent', 25000.0, 'Branch Office', 'Main Branch'),
  (CURDATE() - INTERVAL 1 MONTH, 'Rent', 18000.0, 'Branch Office', 'North Branch');

-- Dental patient 4, an ortho patient, signed the old wording of the
-- orthodontic contract in 2025: the contract shows that wording and its
-- informed consent applies to her. The signature is a real PNG.
INSERT INTO orthoContract (PatientID, pxSignature, signDate, totalPackage, downpayment, monthly,
                           treatmentTime)
VALUES (4, '[137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 200, 0, 0, 0, 80, 8, 0, 0, 0, 0, 121, 6, 101, 108, 0, 0, 1, 218, 73, 68, 65, 84, 120, 218, 237, 217, 75, 178, 131, 48, 12, 68, 209, 222, 255, 166, 253, 70, 121, 149, 170, 96, 251, 182, 16, 249, 80, 205, 52, 4, 124, 252, 145, 44, 163, 113, 147, 75, 129, 4, 18, 72, 32, 129, 4, 18, 72, 32, 129, 4, 18, 72, 32, 129, 4, 66, 33, 146, 110, 1, 209, 77, 32, 186, 6, 210, 254, 84, 6, 209, 21, 142, 222, 167, 10, 189, 81, 151, 56, 90, 31, 171, 150, 55, 154, 109, 146, 250, 37, 0, 178, 159, 207, 42, 64, 186, 87, 95, 7, 196, 237, 220, 199, 221, 173, 18, 212, 213, 8, 34, 107, 98, 181, 71, 68, 145, 87, 174, 223, 231, 78, 248, 167, 91, 27, 37, 162, 115, 224, 236, 58, 58, 94, 80, 125, 18, 161, 87, 174, 222, 134, 70, 109, 154, 96, 219, 36, 24, 34, 0, 145, 59, 32, 141, 18, 225, 185, 188, 187, 139, 181, 232, 245, 166, 38, 9, 131, 44, 36, 108, 216, 86, 173, 238, 145, 136, 47, 202, 19, 218, 117, 155, 11, 146, 215, 191, 136, 47, 74, 4, 41, 109, 1, 42, 25, 213, 130, 176, 38, 240, 174, 93, 142, 171, 149, 135, 56, 228, 40, 184, 236, 71, 24, 100, 206, 147, 187, 156, 105, 246, 165, 144, 49, 133, 240, 237, 227, 246, 71, 149, 25, 83, 200, 113, 148, 60, 23, 75, 193, 188, 83, 149, 209, 14, 89, 52, 71, 104, 19, 93, 222, 209, 9, 119, 222, 113, 163, 189, 5, 93, 62, 30, 216, 111, 76, 133, 159, 200, 6, 9, 198, 55, 79, 66, 246, 215, 194, 157, 71, 23, 246, 153, 164, 55, 77, 252, 96, 56, 173, 180, 133, 250, 24, 142, 39, 147, 224, 98, 199, 131, 176, 156, 33, 184, 156, 246, 18, 163, 102, 227, 147, 156, 67, 142, 103, 161, 81, 119, 169, 80, 121, 26, 16, 184, 141, 156, 36, 124, 183, 164, 183, 11, 104, 35, 188, 96, 200, 81, 25, 88, 57, 245, 114, 254, 38, 39, 188, 240, 45, 59, 55, 55, 156, 102, 204, 33, 172, 246, 69, 231, 22, 165, 114, 163, 114, 10, 105, 133, 23, 163, 26, 148, 87, 57, 110, 119, 17, 189, 144, 241, 28, 80, 104, 244, 121, 211, 247, 21, 57, 142, 225, 52, 206, 60, 93, 249, 8, 4, 166, 168, 255, 48, 58, 62, 2, 1, 147, 151, 67, 244, 182, 15, 119, 62, 68, 222, 161, 226, 135, 32, 104, 186, 120, 27, 167, 55, 125, 73, 45, 4, 198, 218, 193, 251, 111, 67, 198, 183, 67, 198, 247, 93, 126, 6, 189, 19, 100, 220, 1, 50, 110, 3, 249, 210, 43, 144, 64, 2, 9, 36, 144, 64, 2, 9, 36, 144, 64, 2, 249, 185, 235, 15, 237, 196, 57, 246, 210, 136, 7, 213, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130]', '2025-06-16', '85000', '15000', '2500', '24 months');
