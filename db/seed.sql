-- Demo data for local use; load after schema.sql.
--
-- Log-ins (POST /login with {"email", "password"}):
--   admin@veyra.local  / admin12345     super-administrator (role key "SPM"), no merchant
--   staff@alpha.local  / merchant12345  staff (role key "ADM") of merchant Alpha
--   staff@beta.local   / merchant12345  staff (role key "ADM") of merchant Beta
--
-- Passwords are stored as bcrypt hashes of cost 10. The ids are fixed ULIDs
-- so that rows can refer to each other here; "01J0SEED" + two digits naming
-- the table + a counter.

INSERT INTO users_roles (id, name, merchant_id, role_key) VALUES
  ('01J0SEED010000000000000001', 'Super Administrator', NULL, 'SPM'),
  ('01J0SEED010000000000000002', 'Merchant Administrator', NULL, 'ADM');

INSERT INTO merchant (id, name, address, email, telp, additional_information, active) VALUES
  ('01J0SEED020000000000000001', 'Alpha Logistics', 'Jl. Sudirman 1, Jakarta', 'hello@alpha.local', '+62 21 555 0101',
   '{"segment": "express"}', true),
  ('01J0SEED020000000000000002', 'Beta Cargo', 'Jl. Asia Afrika 2, Bandung', 'hello@beta.local', '+62 22 555 0202',
   '{}', true);

INSERT INTO users (id, merchant_id, nick_name, email, password, is_active, users_role_id, blocked) VALUES
  ('01J0SEED030000000000000001', NULL, 'Administrator', 'admin@veyra.local',
   '$2b$10$DXnDh8o9ANoluhh7wwxs1uEMq3jAVyX5TErQvEDcsxHekaq7DlZ.W', true, '01J0SEED010000000000000001', false),
  ('01J0SEED030000000000000002', '01J0SEED020000000000000001', 'Alpha Staff', 'staff@alpha.local',
   '$2b$10$NH6HfexhR4USlbQEdCphce19ad01CFO97jicz5CUiV94.KVTO38b6', true, '01J0SEED010000000000000002', false),
  ('01J0SEED030000000000000003', '01J0SEED020000000000000002', 'Beta Staff', 'staff@beta.local',
   '$2b$10$phgqkn.3xLpGu97myPksZ.nrwX9pJ2t.Nsai.nI14bQLs/847clfi', true, '01J0SEED010000000000000002', false);

-- Shared provinces (no merchant) and one of Alpha's own.
INSERT INTO province (id, name, created_by, created_on, updated_by, updated_on, merchant_id) VALUES
  ('01J0SEED040000000000000001', 'DKI Jakarta', '01J0SEED030000000000000001', now(), '01J0SEED030000000000000001', now(), NULL),
  ('01J0SEED040000000000000002', 'Jawa Barat', '01J0SEED030000000000000001', now(), '01J0SEED030000000000000001', now(), NULL),
  ('01J0SEED040000000000000003', 'Jawa Timur', '01J0SEED030000000000000001', now(), '01J0SEED030000000000000001', now(), NULL),
  ('01J0SEED040000000000000004', 'Banten', '01J0SEED030000000000000002', now(), '01J0SEED030000000000000002', now(),
   '01J0SEED020000000000000001');

-- Shared cities, and one city of each merchant.
INSERT INTO city (id, name, province_id, created_by, created_on, updated_by, updated_on, merchant_id, port) VALUES
  ('01J0SEED050000000000000001', 'Jakarta Selatan', '01J0SEED040000000000000001', '01J0SEED030000000000000001', now(),
   '01J0SEED030000000000000001', now(), NULL, 'Tanjung Priok'),
  ('01J0SEED050000000000000002', 'Bandung', '01J0SEED040000000000000002', '01J0SEED030000000000000001', now(),
   '01J0SEED030000000000000001', now(), NULL, NULL),
  ('01J0SEED050000000000000003', 'Surabaya', '01J0SEED040000000000000003', '01J0SEED030000000000000001', now(),
   '01J0SEED030000000000000001', now(), NULL, 'Tanjung Perak'),
  ('01J0SEED050000000000000004', 'Tangerang', '01J0SEED040000000000000004', '01J0SEED030000000000000002', now(),
   '01J0SEED030000000000000002', now(), '01J0SEED020000000000000001', NULL),
  ('01J0SEED050000000000000005', 'Cimahi', '01J0SEED040000000000000002', '01J0SEED030000000000000003', now(),
   '01J0SEED030000000000000003', now(), '01J0SEED020000000000000002', NULL);

INSERT INTO district (id, name, province_id, city_id, created_by, created_on, updated_by, updated_on, merchant_id) VALUES
  ('01J0SEED060000000000000001', 'Kebayoran Baru', '01J0SEED040000000000000001', '01J0SEED050000000000000001',
   '01J0SEED030000000000000001', now(), '01J0SEED030000000000000001', now(), NULL),
  ('01J0SEED060000000000000002', 'Coblong', '01J0SEED040000000000000002', '01J0SEED050000000000000002',
   '01J0SEED030000000000000001', now(), '01J0SEED030000000000000001', now(), NULL);

UPDATE merchant SET province_id = '01J0SEED040000000000000001', city_id = '01J0SEED050000000000000001'
  WHERE id = '01J0SEED020000000000000001';
UPDATE merchant SET province_id = '01J0SEED040000000000000002', city_id = '01J0SEED050000000000000002'
  WHERE id = '01J0SEED020000000000000002';

INSERT INTO moda (id, name, merchant_id, created_by) VALUES
  ('01J0SEED070000000000000001', 'Land', NULL, '01J0SEED030000000000000001'),
  ('01J0SEED070000000000000002', 'Sea', NULL, '01J0SEED030000000000000001'),
  ('01J0SEED070000000000000003', 'Air', NULL, '01J0SEED030000000000000001');

INSERT INTO package_type (id, name, merchant_id, created_by) VALUES
  ('01J0SEED080000000000000001', 'Document', NULL, '01J0SEED030000000000000001'),
  ('01J0SEED080000000000000002', 'Parcel', NULL, '01J0SEED030000000000000001'),
  ('01J0SEED080000000000000003', 'Pallet', '01J0SEED020000000000000001', '01J0SEED030000000000000002');

-- component_type: 0 input, 1 formula; unit_type: 0 number, 1 percent.
INSERT INTO cost_component (id, name, merchant_id, created_by, inc, code, value, component_type, unit_type) VALUES
  ('01J0SEED090000000000000001', 'Freight', NULL, '01J0SEED030000000000000001', 1, 'FRT', NULL, 0, 0),
  ('01J0SEED090000000000000002', 'Handling', NULL, '01J0SEED030000000000000001', 2, 'HDL', NULL, 0, 0),
  ('01J0SEED090000000000000003', 'Insurance', NULL, '01J0SEED030000000000000001', 3, 'INS', 'FRT * 0.002', 1, 1);
