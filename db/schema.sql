-- Brindell database: every table the program reads and writes.
-- Load into an empty database:  mariadb <db> < db/schema.sql
-- (plain statements only, so it also runs through one multi-statement call).
--
-- Conventions
--  * Money is DOUBLE: amounts are sent as real numbers and must read back as
--    sent (an amount charged of 99.999 stays 99.999).
--  * Branch names are VARCHAR(191) so that branch-keyed unique indexes fit.
--  * The branch column of a patient is the "/"-joined list of its branches.
--  * Signatures are PNG bytes written as the text "[137, 80, ...]". The
--    signed forms keep theirs in TEXT, so a signature too large for it is
--    refused ("Data too long for column", strict SQL mode) and the patient
--    signs again smaller; medicalHistory.signature is LONGTEXT and takes any.
--  * Yes/no answers are TINYINT(1) NULL: TRUE, FALSE or not answered.
--  * Signed-form tables and medicalHistory keep no key on PatientID: the
--    program inserts once per patient but copes with (and must be able to
--    store) a second row when the first one carries no signature.

-- Releases, maintained by whoever publishes installers. The row with the
-- highest id for a platform is the current release of that platform.
CREATE TABLE app_versions (
  id INT NOT NULL AUTO_INCREMENT,
  platform VARCHAR(32) NOT NULL,
  version VARCHAR(64) NULL,
  download_url VARCHAR(2048) NULL,
  PRIMARY KEY (id),
  KEY app_versions_platform (platform, id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Accounts. Sign-in and the duplicate check compare username with BINARY,
-- every other statement under the collation of the column, so "Ana" and "ana" are
-- two accounts: the index is therefore not unique.
CREATE TABLE users (
  username VARCHAR(191) NOT NULL,
  name VARCHAR(255) NULL,
  role VARCHAR(32) NULL,
  password VARCHAR(255) NULL,
  KEY users_username (username)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per grant of a branch in a department (a grant may be stored twice).
CREATE TABLE permissions (
  permissionID INT NOT NULL AUTO_INCREMENT,
  department VARCHAR(32) NULL,
  branch VARCHAR(191) NULL,
  username VARCHAR(191) NULL,
  PRIMARY KEY (permissionID),
  KEY permissions_username (username),
  KEY permissions_branch (branch)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The branch list. Its name is the branch key everywhere else.
CREATE TABLE branches (
  branch VARCHAR(191) NOT NULL,
  PRIMARY KEY (branch)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Dental patients. dentalChart is the chart as compact JSON text.
CREATE TABLE patientinfo (
  PatientID INT NOT NULL AUTO_INCREMENT,
  name VARCHAR(255) NULL,
  nickname VARCHAR(255) NULL,
  sex VARCHAR(32) NULL,
  birthdate DATE NULL,
  age INT NULL,
  nationality VARCHAR(255) NULL,
  occupation VARCHAR(255) NULL,
  homeaddress TEXT NULL,
  mobilenumber VARCHAR(255) NULL,
  telephonenumber VARCHAR(255) NULL,
  emailaddress VARCHAR(255) NULL,
  chiefcomplaint TEXT NULL,
  remarks TEXT NULL,
  package TEXT NULL,
  ortho VARCHAR(16) NULL,
  branch VARCHAR(1024) NULL,
  dentalChart LONGTEXT NULL,
  PRIMARY KEY (PatientID),
  KEY patientinfo_branch (branch(191)),
  KEY patientinfo_name (name(191))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Optical patients: the dental columns without ortho and dentalChart.
CREATE TABLE opticalPatientInfo (
  PatientID INT NOT NULL AUTO_INCREMENT,
  name VARCHAR(255) NULL,
  nickname VARCHAR(255) NULL,
  sex VARCHAR(32) NULL,
  birthdate DATE NULL,
  age INT NULL,
  nationality VARCHAR(255) NULL,
  occupation VARCHAR(255) NULL,
  homeaddress TEXT NULL,
  mobilenumber VARCHAR(255) NULL,
  telephonenumber VARCHAR(255) NULL,
  emailaddress VARCHAR(255) NULL,
  chiefcomplaint TEXT NULL,
  remarks TEXT NULL,
  package TEXT NULL,
  branch VARCHAR(1024) NULL,
  PRIMARY KEY (PatientID),
  KEY opticalPatientInfo_branch (branch(191)),
  KEY opticalPatientInfo_name (name(191))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Running balance: one row per patient that has records, kept equal to the
-- sum of subtotaltobal over the records of the patient.
CREATE TABLE PatientBalances (
  PatientID INT NOT NULL,
  balance DOUBLE NULL,
  PRIMARY KEY (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE opticalPatientBalances (
  PatientID INT NOT NULL,
  balance DOUBLE NULL,
  PRIMARY KEY (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Treatment records, payments and (optical) sales. treatmentdate holds either
-- a chosen day (midnight) or the moment the record was stored.
CREATE TABLE TreatmentRecord (
  TreatmentID INT NOT NULL AUTO_INCREMENT,
  treatmentdate DATETIME NULL,
  dentist VARCHAR(255) NULL,
  proce TEXT NULL,
  amountcharged DOUBLE NULL,
  amountpaid DOUBLE NULL,
  PatientID INT NULL,
  subtotaltobal DOUBLE NULL,
  branch VARCHAR(191) NULL,
  PRIMARY KEY (TreatmentID),
  KEY TreatmentRecord_patient (PatientID, treatmentdate),
  KEY TreatmentRecord_day (treatmentdate, branch),
  KEY TreatmentRecord_branch_day (branch, treatmentdate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE opticalTreatmentRecord (
  TreatmentID INT NOT NULL AUTO_INCREMENT,
  treatmentdate DATETIME NULL,
  optometrist VARCHAR(255) NULL,
  proce TEXT NULL,
  amountcharged DOUBLE NULL,
  amountpaid DOUBLE NULL,
  PatientID INT NULL,
  subtotaltobal DOUBLE NULL,
  branch VARCHAR(191) NULL,
  PRIMARY KEY (TreatmentID),
  KEY opticalTreatmentRecord_patient (PatientID, treatmentdate),
  KEY opticalTreatmentRecord_day (treatmentdate, branch),
  KEY opticalTreatmentRecord_branch_day (branch, treatmentdate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The dental medical-history questionnaire: the signature, 52 answers and
-- 9 texts, in the order the program names them.
CREATE TABLE medicalHistory (
  PatientID INT NOT NULL,
  signature LONGTEXT NULL,
  goodHealth TINYINT(1) NULL,
  medTreatment TINYINT(1) NULL,
  illness TINYINT(1) NULL,
  hospitalized TINYINT(1) NULL,
  medication TINYINT(1) NULL,
  tobacco TINYINT(1) NULL,
  drugs TINYINT(1) NULL,
  alrgAnesth TINYINT(1) NULL,
  alrgPenAnt TINYINT(1) NULL,
  alrgSulfa TINYINT(1) NULL,
  alrgAsp TINYINT(1) NULL,
  alrgLatex TINYINT(1) NULL,
  alrgOthers TINYINT(1) NULL,
  pregnant TINYINT(1) NULL,
  nursing TINYINT(1) NULL,
  pills TINYINT(1) NULL,
  highBlood TINYINT(1) NULL,
  lowBlood TINYINT(1) NULL,
  epilepsy TINYINT(1) NULL,
  aidsHiv TINYINT(1) NULL,
  stdisease TINYINT(1) NULL,
  ulcers TINYINT(1) NULL,
  seizure TINYINT(1) NULL,
  rwl TINYINT(1) NULL,
  radTher TINYINT(1) NULL,
  implant TINYINT(1) NULL,
  heartSur TINYINT(1) NULL,
  heartAtt TINYINT(1) NULL,
  thyroidProb TINYINT(1) NULL,
  heartDis TINYINT(1) NULL,
  heartMur TINYINT(1) NULL,
  liverDis TINYINT(1) NULL,
  rheumaticFev TINYINT(1) NULL,
  allergies TINYINT(1) NULL,
  respProb TINYINT(1) NULL,
  jaundice TINYINT(1) NULL,
  tuberculosis TINYINT(1) NULL,
  swollenAnk TINYINT(1) NULL,
  kidDis TINYINT(1) NULL,
  diabetes TINYINT(1) NULL,
  chestPain TINYINT(1) NULL,
  stroke TINYINT(1) NULL,
  cancer TINYINT(1) NULL,
  anemia TINYINT(1) NULL,
  angina TINYINT(1) NULL,
  asthma TINYINT(1) NULL,
  emphysema TINYINT(1) NULL,
  bleedProb TINYINT(1) NULL,
  bloodDis TINYINT(1) NULL,
  headInj TINYINT(1) NULL,
  arthritis TINYINT(1) NULL,
  other TINYINT(1) NULL,
  physBranch TEXT NULL,
  treatmentText TEXT NULL,
  illnessText TEXT NULL,
  hospitalizedText TEXT NULL,
  medicationText TEXT NULL,
  alrgOthersText TEXT NULL,
  bleedingTime TEXT NULL,
  bloodType TEXT NULL,
  bloodPressure TEXT NULL,
  KEY medicalHistory_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Signed forms, one row per signing. Texts are stored exactly as typed
-- (fees and package prices included: they are not numbers here).
CREATE TABLE consent (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  dentistSignature TEXT NULL,
  signDate DATE NULL,
  KEY consent_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE bracesRemovalForm (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  dentistSignature TEXT NULL,
  signDate DATE NULL,
  KEY bracesRemovalForm_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE cosmeticForm (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  dentistSignature TEXT NULL,
  signDate DATE NULL,
  dentistName TEXT NULL,
  toothNumber TEXT NULL,
  KEY cosmeticForm_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE endodonticsForm (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  dentistSignature TEXT NULL,
  signDate DATE NULL,
  fee TEXT NULL,
  KEY endodonticsForm_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE orthoContract (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  signDate DATE NULL,
  totalPackage TEXT NULL,
  downpayment TEXT NULL,
  monthly TEXT NULL,
  treatmentTime TEXT NULL,
  KEY orthoContract_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE oldOrthoPxConsent (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  signDate DATE NULL,
  KEY oldOrthoPxConsent_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE opticalReplacementForm (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  signDate DATE NULL,
  KEY opticalReplacementForm_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE opticalWarrantyForm (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  signDate DATE NULL,
  KEY opticalWarrantyForm_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE prosthesisForm (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  signDate DATE NULL,
  packageCost TEXT NULL,
  KEY prosthesisForm_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE refusalForm (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  signDate DATE NULL,
  dentistName TEXT NULL,
  recommTreatment TEXT NULL,
  treatmentPurpose TEXT NULL,
  treatmentBenefits TEXT NULL,
  treatmentRefuseRisks TEXT NULL,
  KEY refusalForm_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE surgeryForm (
  PatientID INT NOT NULL,
  pxSignature TEXT NULL,
  dentistSignature TEXT NULL,
  signDate DATE NULL,
  patientName TEXT NULL,
  dentistName TEXT NULL,
  age INT NULL,
  KEY surgeryForm_patient (PatientID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Lens stock of every branch, one row per lens type text, grade text and
-- branch ("Single Vision Blue" / "-1.25 Dsph = -0.50 Dcyl" / "Main Branch").
-- Quantities may go below zero through edits.
CREATE TABLE opticalInventoryLens (
  LensID INT NOT NULL AUTO_INCREMENT,
  type VARCHAR(128) NULL,
  grade VARCHAR(128) NULL,
  quantity INT NULL,
  price DOUBLE NULL,
  branch VARCHAR(191) NULL,
  PRIMARY KEY (LensID),
  UNIQUE KEY opticalInventoryLens_key (type, grade, branch),
  KEY opticalInventoryLens_branch (branch)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Frame stock of every branch, one row per frame number (as typed, blanks
-- included) and branch.
CREATE TABLE opticalInventoryFrame (
  frameID INT NOT NULL AUTO_INCREMENT,
  brand VARCHAR(255) NULL,
  framenumber VARCHAR(191) NULL,
  type VARCHAR(255) NULL,
  quantity INT NULL,
  price DOUBLE NULL,
  branch VARCHAR(191) NULL,
  PRIMARY KEY (frameID),
  UNIQUE KEY opticalInventoryFrame_key (framenumber, branch),
  KEY opticalInventoryFrame_branch (branch)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Dental supplies of the whole chain (no branch). Two rows may share a name.
CREATE TABLE dentalInventory (
  ItemID INT NOT NULL AUTO_INCREMENT,
  Items VARCHAR(255) NULL,
  Note TEXT NULL,
  Quantity BIGINT NULL,
  Capital DOUBLE NULL,
  SRP DOUBLE NULL,
  PRIMARY KEY (ItemID),
  KEY dentalInventory_items (Items)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Money spent by a branch.
CREATE TABLE expenses (
  expenseId INT NOT NULL AUTO_INCREMENT,
  expenseDate DATE NULL,
  purpose TEXT NULL,
  amount DOUBLE NULL,
  addedBy VARCHAR(255) NULL,
  branch VARCHAR(191) NULL,
  PRIMARY KEY (expenseId),
  KEY expenses_branch_day (branch, expenseDate),
  KEY expenses_day (expenseDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
